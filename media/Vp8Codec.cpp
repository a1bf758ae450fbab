/*
 * Wraps libvpx VP8 encoding and decoding behind two classes that each keep their codec context in
 * a State owned by state_. Each constructor sets state_ only after the codec initialised, so a
 * null state_ marks an unusable object and every call then answers nothing. Encode wraps the
 * caller's planes without copying and gathers the output packets into one frame; the decoder hands
 * out either a view into its own buffers or a packed copy.
 */
#include "media/Vp8Codec.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>

namespace media {
namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;
constexpr int kMaxFrameRate = 60;

// The settings must be in these bounds and even-sided; otherwise the encoder stays invalid.
bool Usable(const Vp8Settings& s) {
    return s.width >= kMinSide && s.width <= kMaxSide && s.height >= kMinSide &&
           s.height <= kMaxSide && s.width % 2 == 0 && s.height % 2 == 0 && s.frameRate > 0 &&
           s.frameRate <= kMaxFrameRate && s.bitRate > 0 && s.keyFrameInterval >= 0;
}

void CopyRows(uint8_t* out, int outStride, const uint8_t* in, int inStride, int width, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(out + static_cast<std::ptrdiff_t>(row) * outStride,
                    in + static_cast<std::ptrdiff_t>(row) * inStride, width);
}

}  // namespace

struct Vp8Encoder::State {
    vpx_codec_ctx_t codec{};
    vpx_image_t image{};
    ~State() { vpx_codec_destroy(&codec); }
};

Vp8Encoder::Vp8Encoder(const Vp8Settings& settings) : settings_(settings) {
    if (!Usable(settings))
        return;
    vpx_codec_enc_cfg_t config{};
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return;
    config.g_w = settings.width;
    config.g_h = settings.height;
    // A time base of one frame per tick lets each picture's timestamp be pts_ with duration 1.
    config.g_timebase = {1, settings.frameRate};
    config.g_lag_in_frames = 0;  // a call cannot wait for pictures to come
    config.g_threads = settings.screenContent ? 2 : 1;
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config.rc_end_usage = VPX_CBR;
    // libvpx takes kbit/s: 256000 bit/s becomes 256, and anything under 1000 still gives 1.
    config.rc_target_bitrate = std::max(1, settings.bitRate / 1000);
    // With an interval of 0 the encoder's default key-frame placement is kept.
    if (settings.keyFrameInterval > 0) {
        config.kf_mode = VPX_KF_AUTO;
        config.kf_min_dist = 0;
        config.kf_max_dist = settings.keyFrameInterval;
    }
    auto state = std::make_unique<State>();
    if (vpx_codec_enc_init(&state->codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return;
    vpx_codec_control(&state->codec, VP8E_SET_CPUUSED, 8);  // fastest real-time setting
    if (settings.screenContent) {
        vpx_codec_control(&state->codec, VP8E_SET_SCREEN_CONTENT_MODE, 1);
        // Screen content also splits the token data into two partitions.
        vpx_codec_control(&state->codec, VP8E_SET_TOKEN_PARTITIONS, VP8_TWO_TOKENPARTITION);
    }
    state_ = std::move(state);
}

Vp8Encoder::~Vp8Encoder() = default;

std::optional<Vp8Frame> Vp8Encoder::Encode(const uint8_t* y, int strideY, const uint8_t* u,
                                           int strideU, const uint8_t* v, int strideV, int width,
                                           int height, bool forceKeyFrame) {
    // Pictures of another size than the settings', null planes or strides shorter than a row are
    // refused.
    if (!state_ || width != settings_.width || height != settings_.height || !y || !u || !v ||
        strideY < width || strideU < width / 2 || strideV < width / 2)
        return std::nullopt;
    // The encoder only reads the planes: they are wrapped, not copied.
    vpx_image_t& image = state_->image;
    // vpx_img_wrap sets the format and sizes for packed planes at y; the plane pointers and
    // strides are then replaced with the caller's.
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, width, height, 1, const_cast<uint8_t*>(y));
    image.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(y);
    image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(u);
    image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(v);
    image.stride[VPX_PLANE_Y] = strideY;
    image.stride[VPX_PLANE_U] = strideU;
    image.stride[VPX_PLANE_V] = strideV;
    const vpx_enc_frame_flags_t flags = forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
    // pts_ advances even when encoding fails.
    if (vpx_codec_encode(&state_->codec, &image, pts_++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK)
        return std::nullopt;
    std::optional<Vp8Frame> frame;
    vpx_codec_iter_t iter = nullptr;
    // Every frame packet of this call is appended into one frame, key when any part is; with no
    // packet the picture was dropped and nullopt comes back.
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&state_->codec, &iter)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        const auto* bytes = static_cast<const uint8_t*>(packet->data.frame.buf);
        if (!frame)
            frame.emplace();
        frame->data.insert(frame->data.end(), bytes, bytes + packet->data.frame.sz);
        frame->keyFrame = frame->keyFrame || (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    return frame;
}

std::optional<Vp8Frame> Vp8Encoder::Encode(const I420Picture& picture, bool forceKeyFrame) {
    // An I420Picture's planes are packed, so its strides are the width and half the width.
    return Encode(picture.y.data(), picture.width, picture.u.data(), picture.ChromaWidth(),
                  picture.v.data(), picture.ChromaWidth(), picture.width, picture.height,
                  forceKeyFrame);
}

struct Vp8Decoder::State {
    vpx_codec_ctx_t codec{};
    ~State() { vpx_codec_destroy(&codec); }
};

Vp8Decoder::Vp8Decoder() {
    auto state = std::make_unique<State>();
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    if (vpx_codec_dec_init(&state->codec, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK)
        return;
    state_ = std::move(state);
}

Vp8Decoder::~Vp8Decoder() = default;

std::optional<I420View> Vp8Decoder::DecodeView(std::span<const uint8_t> frame) {
    if (!state_ || frame.empty())
        return std::nullopt;
    if (vpx_codec_decode(&state_->codec, frame.data(), static_cast<unsigned>(frame.size()), nullptr,
                         0) != VPX_CODEC_OK)
        return std::nullopt;
    vpx_codec_iter_t iter = nullptr;
    // Only the first picture of the frame is taken.
    const vpx_image_t* image = vpx_codec_get_frame(&state_->codec, &iter);
    // Only I420 pictures with even sides are returned, matching the half-width, half-height chroma
    // planes Decode copies.
    if (!image || image->fmt != VPX_IMG_FMT_I420 || image->d_w % 2 != 0 || image->d_h % 2 != 0)
        return std::nullopt;
    I420View view;
    view.width = static_cast<int>(image->d_w);
    view.height = static_cast<int>(image->d_h);
    view.y = image->planes[VPX_PLANE_Y];
    view.u = image->planes[VPX_PLANE_U];
    view.v = image->planes[VPX_PLANE_V];
    view.strideY = image->stride[VPX_PLANE_Y];
    view.strideU = image->stride[VPX_PLANE_U];
    view.strideV = image->stride[VPX_PLANE_V];
    return view;
}

std::optional<I420Picture> Vp8Decoder::Decode(std::span<const uint8_t> frame) {
    const auto view = DecodeView(frame);
    if (!view)
        return std::nullopt;
    I420Picture picture;
    // The rows are copied one by one because the decoder's strides can be wider than the picture.
    picture.Resize(view->width, view->height);
    CopyRows(picture.y.data(), picture.width, view->y, view->strideY, picture.width,
             picture.height);
    CopyRows(picture.u.data(), picture.ChromaWidth(), view->u, view->strideU, picture.ChromaWidth(),
             picture.ChromaHeight());
    CopyRows(picture.v.data(), picture.ChromaWidth(), view->v, view->strideV, picture.ChromaWidth(),
             picture.ChromaHeight());
    return picture;
}

}  // namespace media
