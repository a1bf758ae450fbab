#include "diag/ReportServerSettings.h"

#include <tinyxml.h>

#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace meetingcore {

ReportServerRecord ReportServerSettings::Load(const std::filesystem::path& file,
                                              const WBASELIB::EncryptedFileKey& key) {
    ReportServerRecord record;
    std::string text;
    if (WBASELIB::CFileEncrypt(key).ReadEncryptedFile(file, text, nullptr, 0) == 0) {
        KX_TRACE("ReportServerSettings::Load cannot read %s.\n", file.string().c_str());
        return record;
    }
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = document.Error() ? nullptr : document.FirstChildElement("root");
    if (!root) {
        KX_TRACE("ReportServerSettings::Load %s is not a report-server file.\n",
                 file.string().c_str());
        return record;
    }
    const struct {
        const char* element;
        std::string ReportServerRecord::*field;
    } fields[] = {{"Server", &ReportServerRecord::Server},
                  {"Folder", &ReportServerRecord::Folder},
                  {"Account", &ReportServerRecord::Account},
                  {"Password", &ReportServerRecord::Password}};
    for (const auto& field : fields) {
        if (const char* value = WBASELIB::XmlGetElemText(root, field.element)) {
            record.*field.field = value;
        }
    }
    return record;
}

}  // namespace meetingcore
