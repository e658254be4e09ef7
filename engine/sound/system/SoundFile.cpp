#include "sound/system/SoundFile.h"

#include <algorithm>
#include <cstring>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"

namespace snd {

namespace {

// The entry opened for one read and released after it.
class EntryStream {
public:
    explicit EntryStream(uint32_t key) {
        big_ = big::GetInterface();
        if (big_ && key != 0 && !big_->OpenEntry(key, &stream_, 0)) stream_ = nullptr;
    }
    ~EntryStream() {
        if (stream_) big_->ReleaseStream(stream_);
    }
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;
    Stream* get() const { return stream_; }

private:
    big::Interface* big_ = nullptr;
    Stream* stream_ = nullptr;
};

}  // namespace

bool PcmDecoder::Init(SoundFile& file, StreamReader&) {
    if (file.channels == 0) return false;
    file_ = &file;
    return true;
}

uint32_t PcmDecoder::DecodedSize() const {
    const uint32_t block = file_->BlockAlign();
    return file_->dataSize / block * block;
}

uint32_t PcmDecoder::Read(uint32_t offset, void* out, uint32_t bytes) {
    const uint32_t size = DecodedSize();
    if (offset >= size) return 0;
    bytes = std::min(bytes, size - offset);
    return file_->ReadRaw(file_->dataOffset + offset, out, bytes);
}

std::unique_ptr<SoundDecoder> SND_CreateDecoder(uint16_t formatTag, SoundFile&) {
    if (formatTag == 1) return std::make_unique<PcmDecoder>();
    return nullptr;
}

uint32_t SoundFile::ReadRaw(uint32_t offset, void* out, uint32_t bytes) const {
    EntryStream s(key);
    if (!s.get() || !s.get()->SeekAbsolute(offset)) return 0;
    return s.get()->Read(out, bytes);
}

uint32_t SoundFile::Read(uint32_t offset, void* out, uint32_t bytes) {
    return decoder ? decoder->Read(offset, out, bytes) : 0;
}

bool SND_LoadWaveHeader(SoundFile& file, uint32_t key) {
    file.key = key;
    EntryStream s(key);
    if (!s.get()) return false;
    // The header lies within the entry's first 102,400 bytes.
    const uint32_t size = std::min<uint32_t>(s.get()->GetSize(), WaveFile::kHeaderLimit);
    std::vector<uint8_t> head(size);
    if (s.get()->Read(head.data(), size) != size) return false;
    MemoryStream mem(head.data(), size);
    StreamReader reader(&mem);
    return WaveFile::ReadHeader(file, reader);
}

}  // namespace snd
