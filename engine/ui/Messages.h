#pragma once
// The UI's posted messages: element commands and movie calls wait here for
// the message step of the frame, in the order they were posted. A receiver
// that goes takes its pending messages with it (discarded, never run).

#include <cstdint>
#include <string>
#include <vector>

class VSK_Receiver;
class VSK_Player;

struct VSK_Message {
    VSK_Receiver* receiver = nullptr;
    uint32_t kind = 0;
    VSK_Player* player = nullptr;
    float f[4] = {0, 0, 0, 0};
    int32_t i[4] = {0, 0, 0, 0};
    std::u16string text, text2;  // owned strings of the command
    std::string label;
    std::vector<std::u16string> args;  // a call: the function name first
};

class VSK_Receiver {
public:
    virtual ~VSK_Receiver();
    virtual void Deliver(const VSK_Message& m) = 0;
    virtual void Discard(const VSK_Message& m) { (void)m; }
};

// A call message: the function name and the arguments, each cut to
// `cell` characters.
VSK_Message VSK_CallMessage(VSK_Receiver* receiver, VSK_Player* player, const char16_t* name, uint32_t count,
                            const char16_t* const* args, size_t cell);

void VSK_PostMessage(VSK_Message m);
// Delivers what was posted before the call; what delivery posts waits.
uint32_t VSK_DeliverMessages();
void VSK_RemoveReceiver(const VSK_Receiver* receiver);
size_t VSK_PendingMessages();
void VSK_ClearMessages();
