/*
 * Helpers for kxserver's XML messages. Each message is a "cmd" element carrying an id, and its
 * fields are child elements whose value sits in a "val" attribute, read and written through the
 * WBASELIB XML helpers. Outgoing and incoming messages are traced with secret values replaced by
 * asterisks. The masking works on a copy, so the message itself is unchanged. BatchSender measures
 * compact text to pack as many children into one message as a frame allows, flushing a full
 * message before taking the next child.
 */
#include "CmdXml.h"

#include <cstring>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "platform/net/SessionFrame.h"

namespace kxserver {
namespace {

// Matched by exact, case-sensitive element name, at any depth of the message.
constexpr const char* kSecretFields[] = {"UserPassword", "RoomPassword",  "ChairPwd",
                                         "Token",        "ChairPassword", "Password"};

bool IsSecret(const TiXmlElement& parent, const char* name) {
    for (const char* secret : kSecretFields) {
        if (std::strcmp(name, secret) == 0) {
            return true;
        }
    }
    // The Guid of the "AVServer", "VNCServer", "FilesServer" and "WBDoc" elements is the user's
    // credential for a relay, the file server or the whiteboard server.
    return (std::strcmp(parent.Value(), "AVServer") == 0 ||
            std::strcmp(parent.Value(), "VNCServer") == 0 ||
            std::strcmp(parent.Value(), "FilesServer") == 0 ||
            std::strcmp(parent.Value(), "WBDoc") == 0) &&
           std::strcmp(name, "Guid") == 0;
}

void MaskInPlace(TiXmlElement& element) {
    for (TiXmlElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* val = child->Attribute("val");
        if (val && IsSecret(element, child->Value())) {
            // Replaces the value with as many asterisks as it had characters, so the masked text
            // keeps the original length.
            child->SetAttribute("val", std::string(std::strlen(val), '*').c_str());
        }
        // Recurses into every child, so secrets nested under any element are masked too.
        MaskInPlace(*child);
    }
}

}  // namespace

TiXmlElement NewCmd(unsigned id) {
    TiXmlElement cmd("cmd");
    WBASELIB::XmlSetCmdId(&cmd, id);
    return cmd;
}

uint16_t CmdId(const TiXmlElement& cmd) {
    // Stays 0 when the message carries no id, since the helper's result is ignored.
    uint16_t id = 0;
    WBASELIB::XmlGetCmdId(&cmd, &id);
    return id;
}

int FieldInt(const TiXmlElement& parent, const char* name, int fallback) {
    int value = 0;
    return WBASELIB::XmlGetInt(&parent, name, &value) ? value : fallback;
}

std::string FieldText(const TiXmlElement& parent, const char* name) {
    const char* text = WBASELIB::XmlGetText(&parent, name, nullptr, 0);
    return text ? text : "";
}

bool HasField(const TiXmlElement& parent, const char* name) {
    return parent.FirstChildElement(name) != nullptr;
}

void AddText(TiXmlElement& parent, const char* name, const std::string& text) {
    WBASELIB::XmlAddText(&parent, name, text.c_str());
}

void AddInt(TiXmlElement& parent, const char* name, int value) {
    WBASELIB::XmlAddInt(&parent, name, value);
}

TiXmlElement* AddChild(TiXmlElement& parent, const char* name) {
    // LinkEndChild takes ownership of the new element, so the parent frees it.
    return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

void CopyChildren(const TiXmlElement& from, TiXmlElement& to,
                  std::initializer_list<const char*> skip) {
    for (const TiXmlElement* child = from.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        bool skipped = false;
        for (const char* name : skip) {
            skipped = skipped || std::strcmp(child->Value(), name) == 0;
        }
        if (!skipped) {
            // InsertEndChild adds a copy, leaving from unchanged.
            to.InsertEndChild(*child);
        }
    }
}

std::string MaskedText(const TiXmlElement& cmd) {
    TiXmlElement copy(cmd);
    MaskInPlace(copy);
    return WBASELIB::XmlToCompactString(copy);
}

void SendCmd(IConnection& connection, const TiXmlElement& cmd) {
    // The masked copy is built only while tracing is on.
    if (WBASELIB::TraceEnabled()) {
        KX_TRACE("kxserver send session:%llu %s.\n",
                 static_cast<unsigned long long>(connection.Id()), MaskedText(cmd).c_str());
    }
    connection.Send(cmd);
}

std::size_t EncodedSize(const TiXmlElement& element) {
    return WBASELIB::XmlToCompactString(element).size();
}

bool FitsInFrame(const TiXmlElement& cmd) {
    return EncodedSize(cmd) <= platform::net::kFrameMaxText;
}

namespace {

// The compact text of a message is its start and end tags around its children's texts.
std::size_t EnvelopeSize(unsigned id) {
    // Measures with one empty child: the whole text minus the child's text is the envelope, so a
    // 30-character probe with a 6-character child gives an envelope of 24.
    TiXmlElement probe = NewCmd(id);
    const TiXmlElement child("x");
    probe.InsertEndChild(child);
    return EncodedSize(probe) - EncodedSize(child);
}

}  // namespace

BatchSender::BatchSender(IConnection& connection, unsigned id)
    : connection_(connection),
      id_(id),
      envelope_(EnvelopeSize(id)),
      message_(NewCmd(id)),
      size_(envelope_) {}

bool BatchSender::Add(const TiXmlElement& child) {
    const std::size_t childSize = EncodedSize(child);
    // Tests against an empty message first, so a child too big even on its own is refused without
    // flushing what is pending.
    if (envelope_ + childSize > platform::net::kFrameMaxText) {
        KX_TRACE("kxserver session:%llu a %s of %zu bytes fits in no message %u.\n",
                 static_cast<unsigned long long>(connection_.Id()), child.Value(), childSize, id_);
        return false;
    }
    // With a limit of 100, an envelope of 20 and size_ at 90, a 15-character child flushes the
    // pending message first, and size_ then becomes 35.
    if (size_ + childSize > platform::net::kFrameMaxText) {
        Flush();
    }
    message_.InsertEndChild(child);
    size_ += childSize;
    return true;
}

void BatchSender::Flush() {
    // A message with no children is never sent, so Flush can be called freely.
    if (!message_.FirstChildElement()) {
        return;
    }
    SendCmd(connection_, message_);
    // A fresh message with the same id starts, and the running size goes back to the envelope
    // alone.
    message_ = NewCmd(id_);
    size_ = envelope_;
}

void LogReceived(const char* app, const IConnection& connection, const TiXmlElement& cmd) {
    if (WBASELIB::TraceEnabled()) {
        KX_TRACE("kxserver recv %s session:%llu %s.\n", app,
                 static_cast<unsigned long long>(connection.Id()), MaskedText(cmd).c_str());
    }
}

}  // namespace kxserver
