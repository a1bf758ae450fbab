#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <tinyxml.h>

#include "IConnection.h"

// The small XML vocabulary of kxserver's own messages, over the shared field helpers.
namespace kxserver {

TiXmlElement NewCmd(unsigned id);
uint16_t CmdId(const TiXmlElement& cmd);

// Field readers on "val": the default when the field is absent.
int FieldInt(const TiXmlElement& parent, const char* name, int fallback = 0);
std::string FieldText(const TiXmlElement& parent, const char* name);
bool HasField(const TiXmlElement& parent, const char* name);

void AddText(TiXmlElement& parent, const char* name, const std::string& text);
void AddInt(TiXmlElement& parent, const char* name, int value);
TiXmlElement* AddChild(TiXmlElement& parent, const char* name);

// Copies every child element of `from` into `to`, except those named in `skip`.
void CopyChildren(const TiXmlElement& from, TiXmlElement& to,
                  std::initializer_list<const char*> skip = {});

// The compact text of a message with passwords, chair passwords and tokens masked.
std::string MaskedText(const TiXmlElement& cmd);

// The length of the text a message goes out as, and whether a frame can carry it.
std::size_t EncodedSize(const TiXmlElement& element);
bool FitsInFrame(const TiXmlElement& cmd);

// Sends one message and writes its debug line.
void SendCmd(IConnection& connection, const TiXmlElement& cmd);
void LogReceived(const char* app, const IConnection& connection, const TiXmlElement& cmd);

// Sends children of one kind of message in as few messages as frames can carry: each message
// takes children until the next one would make it too long.
class BatchSender {
public:
    BatchSender(IConnection& connection, unsigned id);
    BatchSender(const BatchSender&) = delete;
    BatchSender& operator=(const BatchSender&) = delete;

    // False (and nothing added) for a child that no message can carry.
    bool Add(const TiXmlElement& child);
    // Sends what was added since the last message, if anything; call it after the last Add.
    void Flush();

private:
    IConnection& connection_;
    const unsigned id_;
    const std::size_t envelope_;  // the text of a message without its children
    TiXmlElement message_;
    std::size_t size_;
};

}  // namespace kxserver
