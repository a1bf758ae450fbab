/*
 * Builds the XML commands the client sends to the recording helper, each a "cmd" element tagged
 * with its command id, and reads integer fields back out of a command. The live-push command also
 * places every video input on the canvas. InputKind classifies each input, ComputeLayout picks a
 * grid or a picture-in-picture rule for the whole list, and StartPushLiveCmd writes one rectangle
 * per input in list order. The layout functions depend only on their arguments.
 */
#include "stream/StreamCommands.h"

#include <cmath>

#include "base/XmlUtil.h"

namespace meetingcore::stream {

namespace {

using WBASELIB::XmlAddInt;
using WBASELIB::XmlAddText;

constexpr double kWideAspect = 1.7777778;  // 16:9

TiXmlElement NewCmd(unsigned id) {
    TiXmlElement cmd("cmd");
    WBASELIB::XmlSetCmdId(&cmd, id);
    return cmd;
}

TiXmlElement* AddChild(TiXmlElement& parent, const char* name) {
    // InsertEndChild inserts a copy, so the returned pointer is the element inside the parent,
    // which is the one to fill.
    return parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

void AddColour(TiXmlElement& input, const char* name, int red, int green, int blue) {
    TiXmlElement* colour = AddChild(input, name);
    XmlAddInt(colour, "Red", red);
    XmlAddInt(colour, "Green", green);
    XmlAddInt(colour, "Blue", blue);
}

bool IsSharedContent(int kind) {
    return kind == kKindScreen || kind == kKindMediaVideo || kind == kKindWhiteboard;
}

}  // namespace

int InputKind(int mediaType, int mediaId) {
    // Only three pairs are remapped: video with id 240, audio with id 240, and audio with id 253.
    // Any other pair keeps its media type as its kind.
    if (mediaType == kKindVideo && mediaId == 240) {
        return kKindMediaVideo;
    }
    if (mediaType == kKindAudio && mediaId == 240) {
        return kKindMediaAudio;
    }
    if (mediaType == kKindAudio && mediaId == 253) {
        return kKindScreenAudio;
    }
    return mediaType;
}

LayoutRect GridCell(int index, int count, int width, int height) {
    // Rows and columns come from the square root. For 5 inputs, rows is 2, columns rise to 3
    // because 4 < 5, and 6 cells suffice. For 3 inputs, both start at 1, then columns become 2 and
    // rows become 2. A count of 0 or less falls back to one cell.
    int rows = static_cast<int>(std::sqrt(static_cast<double>(count)));
    int columns = rows;
    if (rows * rows < count) {
        columns = rows + 1;
    }
    if (rows * columns < count) {
        ++rows;
    }
    if (count <= 0 || rows <= 0 || columns <= 0) {
        rows = columns = 1;
    }
    // Cells keep 16:9. Full-width cells are tried first; when the rows would be too tall, the
    // height decides and the grid is centred across, otherwise it is centred down.
    double cellWidth = static_cast<double>(width) / columns;
    double cellHeight = cellWidth / kWideAspect;
    double xOffset = 0;
    double yOffset = 0;
    if (rows * cellHeight > height) {
        cellHeight = static_cast<double>(height) / rows;
        cellWidth = cellHeight * kWideAspect;
        xOffset = (width - columns * cellWidth) / 2;
    } else {
        yOffset = (height - rows * cellHeight) / 2;
    }
    const int lastRowCells = count - (rows - 1) * columns;
    const int column = index % columns;
    const int row = index / columns;
    double left = xOffset;
    // A short last row is centred on its own. For 5 inputs on 1280 x 720, cells are 426.67 x 240,
    // yOffset is 120 and the last row has 2 cells. So index 3 starts at (1280 - 853.33) / 2 =
    // 213.33 and gets {213, 360, 640, 600}.
    if (row == rows - 1 && lastRowCells < columns) {
        left = (width - lastRowCells * cellWidth) / 2;
    }
    left += column * cellWidth;
    const double top = row * cellHeight + yOffset;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + cellWidth),
            static_cast<int>(top + cellHeight)};
}

LayoutRect PictureInPicture(int index, int width, int height, const LivePushLayout& layout) {
    // Insets are a fifth of each side, 256 x 144 on a 1280 x 720 canvas. Input 0 covers the
    // canvas; in mode 1 it is narrowed by one inset width, so the insets sit beside it.
    const int w = width / 5;
    const int h = height / 5;
    if (index == 0) {
        return {0, 0, layout.mode == 1 ? width - w : width, height};
    }
    const int i = index;
    if (layout.mode != 2) {
        // Outside mode 2, inset i stacks down the right edge from the top; on 1280 x 720, inset 2
        // is {1024, 144, 1280, 288}.
        return {width - w, h * (i - 1), width, h * i};
    }
    // With selector 1, corners 1, 4 and 3 run the insets down the right edge, across the top from
    // the left, and up the left edge. Any other corner runs them leftward along the bottom.
    if (layout.selector == 1) {
        switch (layout.corner) {
            case 1: return {width - w, h * (i - 1), width, h * i};
            case 4: return {w * (i - 1), 0, w * i, h};
            case 3: return {0, height - h * i, w, height - h * (i - 1)};
            default: return {width - w * i, height - h, width - w * (i - 1), height};
        }
    }
    // With any other selector, corner 1 runs the insets leftward along the top, 3 rightward along
    // the bottom and 4 down the left edge. Any other corner runs them up the right edge from the
    // bottom.
    switch (layout.corner) {
        case 1: return {width - w * i, 0, width - w * (i - 1), h};
        case 3: return {w * (i - 1), height - h, w * i, height};
        case 4: return {0, h * (i - 1), w, h * i};
        default: return {width - w, height - h * i, width, height - h * (i - 1)};
    }
}

std::vector<LayoutRect> ComputeLayout(const std::vector<LiveInput>& videoInputs, int width,
                                      int height, const LivePushLayout& pictures,
                                      const LivePushLayout& withShared) {
    std::vector<LayoutRect> rects;
    rects.reserve(videoInputs.size());
    if (videoInputs.size() == 1) {
        rects.push_back({0, 0, width, height});
        return rects;
    }
    bool shared = false;
    int cameras = 0;
    // One shared-content input switches every input to the `withShared` rule. The grid is sized by
    // camera inputs only, meaning video whose id is not 240.
    for (const LiveInput& input : videoInputs) {
        shared = shared || IsSharedContent(InputKind(input.mediaType, input.mediaId));
        if (input.mediaType == kKindVideo && input.mediaId != 240) {
            ++cameras;
        }
    }
    for (std::size_t i = 0; i < videoInputs.size(); ++i) {
        const int index = static_cast<int>(i);
        if (shared) {
            rects.push_back(PictureInPicture(index, width, height, withShared));
        } else if (pictures.mode == 3) {
            rects.push_back(GridCell(index, cameras, width, height));
        } else {
            rects.push_back(PictureInPicture(index, width, height, pictures));
        }
    }
    return rects;
}

TiXmlElement StartRecordCmd(const kx::RecorderParams& p, const std::string& fileUtf8) {
    TiXmlElement cmd = NewCmd(kCmdStartRecord);
    // The parameters go out as integer fields in this table's order, followed by the file path as
    // text.
    const std::pair<const char*, int32_t> fields[] = {
        {"Size", p.Size},
        {"HasVideo", p.HasVideo},
        {"Profile", p.Profile},
        {"ClipUponWnd", p.ClipUponWnd},
        {"CapWnd", p.CapWnd},
        {"CapLeft", p.CapLeft},
        {"CapTop", p.CapTop},
        {"CapWidth", p.CapWidth},
        {"CapHeight", p.CapHeight},
        {"VideoFrameRate", p.VideoFrameRate},
        {"VideoBitrate", p.VideoBitrate},
        {"HasAudio", p.HasAudio},
        {"AudioSampleRate", p.AudioSampleRate},
        {"AudioChannels", p.AudioChannels},
        {"BitsPerSample", p.BitsPerSample},
        {"AudioBitrate", p.AudioBitrate},
        {"MP4", p.MP4},
    };
    for (const auto& [name, value] : fields) {
        XmlAddInt(&cmd, name, value);
    }
    XmlAddText(&cmd, "RecordPath", fileUtf8.c_str());
    return cmd;
}

TiXmlElement RecordOperationCmd(int operation) {
    TiXmlElement cmd = NewCmd(kCmdRecordOperation);
    XmlAddInt(&cmd, "Operation", operation);
    return cmd;
}

TiXmlElement AudioFormatCmd(const kx::AudioWaveFormat& format) {
    TiXmlElement cmd = NewCmd(kCmdAudioFormat);
    XmlAddInt(&cmd, "WaveFormatTag", format.formatTag);
    XmlAddInt(&cmd, "WaveChannels", format.channels);
    XmlAddInt(&cmd, "WaveSamplesPerSec", static_cast<int>(format.samplesPerSec));
    XmlAddInt(&cmd, "WaveBitsPerSample", format.bitsPerSample);
    XmlAddInt(&cmd, "WaveSize", format.extraSize);
    XmlAddInt(&cmd, "WaveBlockAlign", format.blockAlign);
    XmlAddInt(&cmd, "WaveAvgBytesPerSec", static_cast<int>(format.avgBytesPerSec));
    return cmd;
}

TiXmlElement AddInputCmd(int contextId, uint32_t userId, int mediaType, int mediaId) {
    TiXmlElement cmd = NewCmd(kCmdAddInput);
    XmlAddInt(&cmd, "ContextID", contextId);
    XmlAddInt(&cmd, "UserID", static_cast<int>(userId));
    XmlAddInt(&cmd, "MediaType", mediaType);
    XmlAddInt(&cmd, "MediaID", mediaId);
    return cmd;
}

TiXmlElement RemoveInputCmd(int contextId, int inputId) {
    TiXmlElement cmd = NewCmd(kCmdRemoveInput);
    XmlAddInt(&cmd, "ContextID", contextId);
    XmlAddInt(&cmd, "InputID", inputId);
    return cmd;
}

TiXmlElement StartPushLiveCmd(const LivePushCommand& c) {
    TiXmlElement cmd = NewCmd(kCmdStartPushLive);
    XmlAddInt(&cmd, "ContextID", c.contextId);
    // Output frame rate 25 and quality level 2 are fixed for every push.
    XmlAddInt(&cmd, "OutPutFrameRate", 25);
    XmlAddInt(&cmd, "VideoQualityLevel", 2);
    XmlAddText(AddChild(cmd, "OutUrlList"), "OutUrl", c.url.c_str());
    TiXmlElement* canvas = AddChild(cmd, "CanvasSize");
    XmlAddInt(canvas, "Width", c.width);
    XmlAddInt(canvas, "Height", c.height);
    XmlAddInt(&cmd, "IsHaveAudioStream", c.hasAudio ? 1 : 0);
    TiXmlElement* audio = AddChild(cmd, "AudioInputList");
    for (int key : c.audioInputs) {
        XmlAddInt(audio, "Input", key);
    }
    TiXmlElement* video = AddChild(cmd, "VideoInputList");
    // ComputeLayout returns one rectangle per video input in list order, so rects[i] belongs to
    // videoInputs[i].
    const std::vector<LayoutRect> rects =
        ComputeLayout(c.videoInputs, c.width, c.height, c.pictures, c.withShared);
    for (std::size_t i = 0; i < c.videoInputs.size(); ++i) {
        const int kind = InputKind(c.videoInputs[i].mediaType, c.videoInputs[i].mediaId);
        TiXmlElement* input = AddChild(*video, "Input");
        input->SetAttribute("val", c.videoInputs[i].handle);
        // Shared content gets crop mode 3 and other video gets 2. Shared media pictures and the
        // whiteboard get a (20, 22, 24) background; every other input gets black.
        XmlAddInt(input, "CropMode", IsSharedContent(kind) ? 3 : 2);
        XmlAddInt(input, "BorderWidth", 1);
        AddColour(*input, "BorderColor", 57, 62, 68);
        const bool tinted = kind == kKindMediaVideo || kind == kKindWhiteboard;
        AddColour(*input, "BackgroundColor", tinted ? 20 : 0, tinted ? 22 : 0, tinted ? 24 : 0);
        TiXmlElement* layout = AddChild(*input, "Layout");
        const LayoutRect& r = rects[i];
        XmlAddInt(layout, "X", r.left);
        XmlAddInt(layout, "Y", r.top);
        // The helper takes an origin and a size, so the rectangle's corners are turned into a
        // width and a height.
        XmlAddInt(layout, "Width", r.right - r.left);
        XmlAddInt(layout, "Height", r.bottom - r.top);
    }
    return cmd;
}

TiXmlElement StopPushLiveCmd(int contextId) {
    TiXmlElement cmd = NewCmd(kCmdStopPushLive);
    XmlAddInt(&cmd, "ContextID", contextId);
    return cmd;
}

TiXmlElement HeartBeatCmd() {
    return NewCmd(kCmdHeartBeat);
}

int FieldInt(const TiXmlElement& cmd, const char* name, int fallback) {
    int value = fallback;
    // The fallback is returned whenever XmlGetInt reports failure, whatever it may have written to
    // `value`.
    if (!WBASELIB::XmlGetInt(&cmd, name, &value)) {
        return fallback;
    }
    return value;
}

}  // namespace meetingcore::stream
