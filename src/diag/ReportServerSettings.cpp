/*
 * Reads the report-server record from an encrypted XML file. LoadEncryptedXml decrypts and parses
 * it and gives back the root element. Each of four child elements is then copied into its matching
 * string field through a table of member pointers.
 */
#include "diag/ReportServerSettings.h"

#include "base/EncryptedXml.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace meetingcore {

ReportServerRecord ReportServerSettings::Load(const std::filesystem::path& file,
                                              const WBASELIB::EncryptedFileKey& key) {
    ReportServerRecord record;
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
    const auto result = WBASELIB::LoadEncryptedXml(file, key, document, root);
    // On either failure the record goes back default-built, so every field stays empty.
    if (result == WBASELIB::EncryptedXmlResult::Unreadable) {
        KX_TRACE("ReportServerSettings::Load cannot read %s.\n", file.string().c_str());
        return record;
    }
    if (result == WBASELIB::EncryptedXmlResult::NoRoot) {
        KX_TRACE("ReportServerSettings::Load %s is not a report-server file.\n",
                 file.string().c_str());
        return record;
    }
    // Pairs each element name with the field it fills. A further field needs only one more row
    // here.
    const struct {
        const char* element;
        std::string ReportServerRecord::*field;
    } fields[] = {{"Server", &ReportServerRecord::Server},
                  {"Folder", &ReportServerRecord::Folder},
                  {"Account", &ReportServerRecord::Account},
                  {"Password", &ReportServerRecord::Password}};
    for (const auto& field : fields) {
        // A missing element leaves its field empty. For example, a file without "Folder" yields an
        // empty Folder and the other three filled.
        if (const char* value = WBASELIB::XmlGetElemText(root, field.element)) {
            record.*field.field = value;
        }
    }
    return record;
}

}  // namespace meetingcore
