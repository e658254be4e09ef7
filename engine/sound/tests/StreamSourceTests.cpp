// A streamed file reads its entry by key while it plays: in a world's
// container, which closes once the world has loaded, the reads fail.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/data/voices/XA2StreamVoice.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kWorld = 0x04001240;
constexpr uint32_t kStream = 0x0E001241;

class ClosingContainer : public sndtest::OutputTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        qeltest::ContainerBuilder world;
        world.Add(kStream, "stream.wav", wav::PcmFile(wav::Tone(1000, 48000, 96000, 0.5), 1, 48000));
        qeltest::DataFolderBuilder data(dir_ / "Data");
        data.DataInf("WorldTest").Container(qeltest::kKindGeneric, 0, container_).Container(qeltest::kKindWorld, kWorld, world);
        ASSERT_TRUE(data.Ok());
        ASSERT_TRUE(ENG_CreateResourceServices());
        ASSERT_TRUE(ENG_OpenDataFolder(dir_ / "Data"));
        ASSERT_TRUE(ENG_SetupKernel());
        opened_ = true;
        sndtest::UseManualPump();
    }
};

// The stream queues its ring of four buffers while the container is open;
// once it has closed the next read fails: the voice plays what it queued,
// ends and is released, and the log names the entry once.
TEST_F(ClosingContainer, AStreamWhoseEntryCannotBeReadEndsAfterWhatItQueuedAndSaysSo) {
    snd::SoundSystem* s = System();
    wor::OpenContainer(kWorld, 0);
    SND_SoundData* d = Load(kStream, 2);
    ASSERT_NE(d, nullptr);
    auto* i = dynamic_cast<snd::XA2StreamVoice*>(static_cast<snd::SoundInstance*>(s->CreateInstance(d, {})));
    ASSERT_NE(i, nullptr);
    std::vector<float> out = Play(s, 480);
    ASSERT_EQ(i->BuffersQueued(), 4u);
    wor::CloseContainer();
    testing::internal::CaptureStderr();
    const std::vector<float> rest = Play(s, 96000);
    const std::string log = testing::internal::GetCapturedStderr();
    out.insert(out.end(), rest.begin(), rest.end());
    size_t last = 0;
    for (size_t k = 0; k < out.size() / 2; ++k)
        if (std::fabs(out[k * 2]) > 0.01f) last = k;
    // The tone's last loud frame lies within its last period of the ring.
    EXPECT_NEAR(double(last), 4.0 * snd::XA2StreamVoice::kBufferFrames, 48.0);
    EXPECT_EQ(s->InstanceCount(), 0u) << "it ended and was released";
    const std::string line = "[Sound] 0E001241: a stream read came back short at byte ";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once:\n" << log;
}

}  // namespace
