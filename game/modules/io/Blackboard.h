#pragma once
// The blackboard: the message board's messages whose payload is persistent,
// saved with the whole game and posted back by a full load. An XML savegame
// keeps them in its "Blackboard.xml" section, a binary one after the maps.

#include <cstdint>

#include "modules/board/MessageBoard.h"
#include "modules/GameAbi.h"

namespace TolmIO {

class SaveDocument;
class LoadDocument;

// Both record failures in the document's result and go on where they can.
void SaveBlackboard(MessageBoard& board, SaveDocument& document);
// Payloads come from the game manager's createMessageData.
void LoadBlackboard(MessageBoard& board, const QelGameManager* manager, LoadDocument& document);

// A payload of a native library's game manager, over its C table.
class NativeMessageData final : public MessageData {
public:
    explicit NativeMessageData(const QelMessageData& native) : m_native(native) {}
    ~NativeMessageData() override;
    NativeMessageData(const NativeMessageData&) = delete;
    NativeMessageData& operator=(const NativeMessageData&) = delete;

    int32_t GetType() const override;
    MessageData* Clone() const override;
    int32_t Write(void* document) override;
    int32_t Read(void* document) override;

private:
    QelMessageData m_native;
};

} // namespace TolmIO
