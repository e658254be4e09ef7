#include "testing/DemoData.h"
#include "testing/DemoUi.h"
#include "testing/OceanBuilder.h"
#include "testing/ParticleComponentBuilder.h"
#include "testing/ParticleGeneratorBuilder.h"
#include "testing/ScriptKeySample.h"
#include "testing/ScriptMaterialsSample.h"
#include "testing/ScriptLandscapeSample.h"
#include "testing/ScriptMessageSample.h"
#include "testing/ScriptNavigationSample.h"
#include "testing/ScriptParticleSample.h"
#include "testing/ScriptPathSample.h"
#include "testing/ScriptPhysicsSample.h"
#include "testing/ScriptVisualSample.h"
#include "testing/ScriptViewsSample.h"
#include "testing/ScriptVisualSwapSample.h"
#include "testing/ScriptSoundSample.h"
#include "testing/SoundBankBuilder.h"
#include "testing/SoundAreaBuilder.h"
#include "testing/SoundLinkerBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "testing/AviFileBuilder.h"
#include "testing/BigFileBuilder.h"
#include "testing/CurveBuilder.h"
#include "testing/DemoTextures.h"
#include "testing/EdgeAnimBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/PhysicsBuilders.h"
#include "testing/ScriptAssembler.h"
#include "testing/ScriptSamples.h"
#include "testing/SoundDataBuilder.h"
#include "testing/TrackListBuilder.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldBuilder.h"

namespace qeltest {
namespace {

// Keys of the demo resources. 0x0001xxxx: common resources; the top byte
// marks the kind of the world's resources (objects 2, lists 3, components
// 6, skeleton data 7, text entries 0x0A, text lists 0x0B).
namespace key {
constexpr uint32_t kWelcomeText = 0x00010001;
constexpr uint32_t kWelcomeLink = 0x00010002;
constexpr uint32_t kSwapTable = 0x00010003;
constexpr uint32_t kAlternateText = 0x00010004;
// The game core's start-up and wait stills, by the swap table of their own.
constexpr uint32_t kStillSwapTable = 0x00011400;
constexpr uint32_t kStillImages = 0x0F001400;
// The logo movie by key, by a swap table of its own with the stills.
constexpr uint32_t kMovieSwapTable = 0x00011401;
constexpr uint32_t kKeyedMovie = 0x0F001401;
constexpr uint32_t kDemoWorld = 0x00100000;  // key of the world container
constexpr uint32_t kWorldNote = 0x00100001;
constexpr uint32_t kDemoComponents = 0x00200002;   // the world's component list
constexpr uint32_t kFirstDemoObject = 0x02000001;  // world objects: top byte 2
constexpr uint32_t kDemoObjectCount = 4;
constexpr uint32_t kFirstBone = 0x02000011;    // bone objects of the skeleton
constexpr uint32_t kFirstMember = 0x02000021;  // members of the group
constexpr uint32_t kTemplate = 0x02000031;     // the object table's template
constexpr uint32_t kTemplateList = 0x03000001;
constexpr uint32_t kComponent = 0x06000000;  // + the component's type number
constexpr uint32_t kShapeTable = 0x06000100;
constexpr uint32_t kGizmoList = 0x06000101;
constexpr uint32_t kSkeletonData = 0x07000001;
constexpr uint32_t kFirstScriptPart = 0x08000001;  // the script's model and parts
constexpr uint32_t kTextEntry = 0x0A000001;
constexpr uint32_t kTextList = 0x0B000001;
// The events component's list: a looping track whose script event logs
// each cycle.
constexpr uint32_t kTrackList = 0x0D000001;
constexpr uint32_t kArmName = 0x00000102;  // the arm bone's name key
// The script that sends itself a message each frame, on the second object.
constexpr uint32_t kMessageScript = 0x06000200;
constexpr uint32_t kMessageScriptParts = 0x0E000001;
// The script that answers the space bar, on the third object.
constexpr uint32_t kKeyScript = 0x06000201;
constexpr uint32_t kKeyScriptParts = 0x0E000011;
// The landscape: the object carrying the grid manager, and its component.
constexpr uint32_t kLandscapeObject = 0x02000043;
constexpr uint32_t kGridManager = 0x06000037;
// The landscape's script (flags on, a ring decal each frame).
constexpr uint32_t kLandscapeScript = 0x06000251;
constexpr uint32_t kLandscapeScriptParts = 0x0E000051;
// The landscape world seen across the island: its container and world
// file, and its own landscape and sky.
constexpr uint32_t kLandscapeWorld = 0x00100010;
constexpr uint32_t kAcrossLandscapeObject = 0x02000143;
constexpr uint32_t kAcrossGridManager = 0x06000137;
constexpr uint32_t kAcrossLandscapeScript = 0x06000351;
constexpr uint32_t kAcrossLandscapeScriptParts = 0x0E000151;
constexpr uint32_t kAcrossSkyObject = 0x02000191;
constexpr uint32_t kAcrossSkyVisual = 0x06000491;
constexpr uint32_t kAcrossSkyGeometry = 0x0F000191;
constexpr uint32_t kAcrossSkyMaterialList = 0x0F000192;
constexpr uint32_t kAcrossSkyMaterial = 0x0F000193;
// The lit cube: its object, visual and light components and the renderer
// resources they load.
constexpr uint32_t kCubeObject = 0x02000041;
constexpr uint32_t kSunObject = 0x02000042;
constexpr uint32_t kCubeVisual = 0x06000300;
constexpr uint32_t kSunLight = 0x06000301;
constexpr uint32_t kCubeGeometry = 0x0F000001;
constexpr uint32_t kCubeMaterialList = 0x0F000002;
constexpr uint32_t kCubeMaterial = 0x0F000003;
constexpr uint32_t kCubeTexture = 0x0F000004;
constexpr uint32_t kCubeImages = 0x0F000005;
// The ramp the cube's shadow falls on.
constexpr uint32_t kRampObject = 0x02000061;
constexpr uint32_t kRampVisual = 0x06000361;
constexpr uint32_t kRampGeometry = 0x0F000061;
constexpr uint32_t kRampMaterialList = 0x0F000062;
constexpr uint32_t kRampMaterial = 0x0F000063;
// The cube's scrolled detail layer and the ramp's own texture.
constexpr uint32_t kCubeDetailTexture = 0x0F000106;
constexpr uint32_t kCubeDetailImages = 0x0F000107;
// The cube's script: it stands the cube off its place along the view by
// its variable "shift" (the sample AI library saves and restores it).
constexpr uint32_t kCubeScript = 0x06000204;
constexpr uint32_t kCubePanelObject = 0x02002E01, kCubePanelViewObject = 0x02002E02;
constexpr uint32_t kCubePanelVisual = 0x06002E01, kCubePanelView = 0x06002E02;
constexpr uint32_t kCubePanelGeometry = 0x0F002E01, kCubePanelTexture = 0x0F002E02, kCubePanelMaterial = 0x0F002E03,
                   kCubePanelMaterialList = 0x0F002E04;
constexpr uint32_t kCubeScriptParts = 0x0E000091;
constexpr uint32_t kRampTexture = 0x0F000164;
constexpr uint32_t kRampImages = 0x0F000165;
// The waving character: its object and bone objects, its visual, skeleton
// and events components, its skeleton data, the looping list and the
// waving list it plays on the skeleton, and its skinned geometry.
constexpr uint32_t kCharacterObject = 0x02000071;
constexpr uint32_t kFirstCharacterBone = 0x02000072;  // three bones
constexpr uint32_t kCharacterVisual = 0x06000371;
constexpr uint32_t kCharacterSkeleton = 0x06000372;
constexpr uint32_t kCharacterEvents = 0x06000373;
constexpr uint32_t kCharacterSkeletonData = 0x07000071;
constexpr uint32_t kCharacterCycle = 0x0D000071;
constexpr uint32_t kCharacterWave = 0x0D000072;
constexpr uint32_t kCharacterGeometry = 0x0F000071;
constexpr uint32_t kCharacterMaterialList = 0x0F000072;
constexpr uint32_t kCharacterMaterial = 0x0F000073;
// The character's sounds: a resident 1 kHz tone at half of full scale,
// and music in two Vorbis streams (300 Hz left, 700 Hz right).
constexpr uint32_t kCharacterTone = 0x0B000071;
constexpr uint32_t kCharacterMusic = 0x0B000072;
// The sound core's demo data: descriptors behind the tone and the music,
// the scene mix and the micro configuration the settings name.
constexpr uint32_t kToneDescriptor = 0x0B001101;
constexpr uint32_t kMusicDescriptor = 0x0B001102;
constexpr uint32_t kSceneMix = 0x0B001110;
constexpr uint32_t kMicroConfig = 0x0B001111;
// The echo demo: a descriptor in group 7 sounding a 100 ms 440 Hz tone
// once through its send 0, into group insert 0, whose echo repeats every
// 250 ms at half the level.
constexpr uint32_t kEchoDescriptor = 0x0B001202;
constexpr uint32_t kEchoTone = 0x0B001203;
// The sequence demo: a switch container whose default value picks a
// descriptor of mode 5 (1800 Hz intro, 2400 Hz loop region played twice,
// 3000 Hz outro, 100 ms each) in category 0x51, which admits one play and
// refuses a second of equal priority.
constexpr uint32_t kSequenceDescriptor = 0x0B0011C0;
constexpr uint32_t kFirstSequenceTone = 0x0B0011C1;  // three
constexpr uint32_t kSequenceContainer = 0x0B0011C4;
constexpr uint32_t kSwitchVariables = 0x0B0011C5;
constexpr uint32_t kCategoryTree = 0x0B0011C6;
// The character's prefetch area: its bank list names the streamed music,
// asked for while microphone 100 is within a near distance that always holds.
constexpr uint32_t kPrefetchList = 0x0B0011D0;
// The streamed sequence: a descriptor of play mode 2 over three streamed
// tones, in the common container (read while they play).
constexpr uint32_t kStreamedSequence = 0x0B002500;
constexpr uint32_t kFirstStreamedTone = 0x0B002501;  // three
// The same over three resident tones, in the world's container.
constexpr uint32_t kResidentSequence = 0x0B002520;
constexpr uint32_t kFirstResidentSequenceTone = 0x0B002521;  // three
// The random cross-fade: a descriptor of play mode 9, its two tones and
// its curve.
constexpr uint32_t kCrossFadeDescriptor = 0x0B002510;
constexpr uint32_t kFirstCrossFadeTone = 0x0B002511;  // two
constexpr uint32_t kCrossFadeCurve = 0x0B002513;
// The beat sequence: a descriptor of play mode 8 and its three bars.
constexpr uint32_t kBeatSequence = 0x0B002600;
constexpr uint32_t kFirstBeatBar = 0x0B002601;  // three
constexpr uint32_t kPrefetchArea = 0x060011D1;
// The character's sound bank, whose one tone its cycle's bank track plays
// and stops.
constexpr uint32_t kCharacterBank = 0x06001140;
constexpr uint32_t kCharacterBankTone = 0x0B001141;
// A row of posts drawing one geometry, which the renderer instances.
constexpr uint32_t kPostCount = 3;
constexpr uint32_t kFirstPostObject = 0x02000081;
constexpr uint32_t kFirstPostVisual = 0x06000381;
constexpr uint32_t kPostGeometry = 0x0F000081;
constexpr uint32_t kPostMaterialList = 0x0F000082;
constexpr uint32_t kPostMaterial = 0x0F000083;
// The sky dome around the camera.
constexpr uint32_t kSkyObject = 0x02000091;
constexpr uint32_t kSkyVisual = 0x06000391;
constexpr uint32_t kSkyGeometry = 0x0F000091;
constexpr uint32_t kSkyMaterialList = 0x0F000092;
constexpr uint32_t kSkyMaterial = 0x0F000093;
// The font: its material list of one page, the page's material, texture,
// image set and letter table; the script on the last object of the row
// that makes it the screen strings' font and shows the caption.
constexpr uint32_t kFontMaterialList = 0x0F0000A1;
constexpr uint32_t kFontMaterial = 0x0F0000A2;
constexpr uint32_t kFontTexture = 0x0F0000A3;
constexpr uint32_t kFontImages = 0x0F0000A4;
constexpr uint32_t kFontLetters = 0x0F0000A5;
constexpr uint32_t kCaptionScript = 0x06000202;
constexpr uint32_t kCaptionScriptParts = 0x0E000061;
// The UI movies: the menu movie, the ".vsk" table on the second object, the
// key map (named by VSK_MapKeyFilename), the bitmap font and its page (the
// demo font's image set, outside the world container so that the kit can
// load it whenever a text is first drawn).
constexpr uint32_t kUiMenuMovie = 0x0F0000C1;
constexpr uint32_t kUiTable = 0x0F0000C2;
constexpr uint32_t kUiKeyMap = 0x0F0000C3;
constexpr uint32_t kUiFont = 0x0F0000C4;
constexpr uint32_t kUiFontPage = 0x0F0000C5;
// The movie on a world panel (mode 2), its ".vsk" and the panel's object.
constexpr uint32_t kUiPanelMovie = 0x0F001301;
constexpr uint32_t kUiPanel = 0x06001302;
constexpr uint32_t kUiPanelObject = 0x02001303;
// The board that shows a movie drawn into its texture.
constexpr uint32_t kUiBoardMovie = 0x0F001304;
constexpr uint32_t kUiBoardImages = 0x0F001305;
constexpr uint32_t kUiBoardTexture = 0x0F001306;
constexpr uint32_t kUiBoardMaterial = 0x0F001307;
constexpr uint32_t kUiBoardMaterialList = 0x0F001308;
constexpr uint32_t kUiBoardGeometry = 0x0F001309;
constexpr uint32_t kUiBoardVisual = 0x06001310;
constexpr uint32_t kUiBoardObject = 0x02001311;
// The spot light whose shaft hangs in the view, and its object.
constexpr uint32_t kShaftLightObject = 0x020000A1;
constexpr uint32_t kShaftLight = 0x060003A1;
// The universe the configuration names: its model is the first part.
constexpr uint32_t kUniverse = 0x06000212;
constexpr uint32_t kUniverseParts = 0x0E000071;
// The particle fountain: its object, particle component and generator.
constexpr uint32_t kFountainObject = 0x02000501;
constexpr uint32_t kFountainParticles = 0x06000501;
constexpr uint32_t kFountainGenerator = 0x0F000501;
// The global zone pulling the fountain's drops aside: its object and zone.
constexpr uint32_t kFountainZoneObject = 0x02001761, kFountainZone = 0x06001761;
// The lightning arc between two posts: its object and effect component.
constexpr uint32_t kLightningObject = 0x02000511;
constexpr uint32_t kLightningEffect = 0x06000511;
// The trail going round a circle: its object, trail component and script.
constexpr uint32_t kTrailObject = 0x02001701;
constexpr uint32_t kTrailComponent = 0x06001701;
constexpr uint32_t kTrailScript = 0x06001702;
constexpr uint32_t kTrailScriptParts = 0x0E001710;
constexpr uint32_t kBoneTrailComponent = 0x06001703;
// The particles riding with the trail's object: component and generator.
constexpr uint32_t kTrailRiders = 0x06001704, kTrailRidersGenerator = 0x0F001704;
// The trail's material list: one lit material of the trail's lime.
constexpr uint32_t kTrailMaterialList = 0x0F001706, kTrailMaterial = 0x0F001707;
constexpr uint32_t kTrailTexture = 0x0F001708, kTrailImages = 0x0F001709;
// The world's own lighting: an object carrying a render-parameters component.
constexpr uint32_t kRenderParamsObject = 0x02001801;
constexpr uint32_t kRenderParams = 0x06001801;
// The lighting world: nothing drawn but what its render parameters give.
constexpr uint32_t kLightingWorld = 0x00101800;
constexpr uint32_t kLightingObject = 0x02001802;
constexpr uint32_t kLightingParams = 0x06001802;
// The line, the flare and the lasso: their objects and effect components.
constexpr uint32_t kLineObject = 0x02001721, kLineEffect = 0x06001721;
constexpr uint32_t kFlareObject = 0x02001722, kFlareEffect = 0x06001722;
constexpr uint32_t kLassoObject = 0x02001723, kLassoEffect = 0x06001723;
// The line's material list: one slot, a lit material of the line's blue.
constexpr uint32_t kLineMaterialList = 0x0F001402, kLineMaterial = 0x0F001403;
constexpr uint32_t kLineTexture = 0x0F001404, kLineImages = 0x0F001405;
// The sparks drawing particle trails: object, particle component, generator.
constexpr uint32_t kSparksObject = 0x02001731, kSparksParticles = 0x06001731, kSparksGenerator = 0x0F001731;
// The transfer: object, particle component, the generators of the burst
// and of the sub-system that takes over its particles as they die.
constexpr uint32_t kTransferObject = 0x02001B41, kTransferParticles = 0x06001B41;
constexpr uint32_t kBurstGenerator = 0x0F001B41, kTakeOverGenerator = 0x0F001B42;
// The particle cloud: its object, its particle component (an inline
// generator) and the script on it that empties it.
constexpr uint32_t kCloudObject = 0x02001901, kCloudParticles = 0x06001901;
constexpr uint32_t kCloudScript = 0x06001902, kCloudScriptParts = 0x0E001910;
// The mesh particles: object, particle component, generator, and the box
// each particle draws with its material list, material, texture, images.
constexpr uint32_t kMeshBitsObject = 0x020017A1, kMeshBitsParticles = 0x060017A1, kMeshBitsGenerator = 0x0F0017A1;
constexpr uint32_t kMeshBitsGeometry = 0x0F0017A2, kMeshBitsMaterialList = 0x0F0017A3, kMeshBitsMaterial = 0x0F0017A4;
constexpr uint32_t kMeshBitsTexture = 0x0F0017A5, kMeshBitsImages = 0x0F0017A6;
// The script that recolours the cube through its visual component, on an
// object of its own.
constexpr uint32_t kRecolourObject = 0x020018C0;
constexpr uint32_t kRecolourScript = 0x060018C1;
constexpr uint32_t kRecolourScriptParts = 0x0E0018C2;
// The sound-bank demo: an object with a bank of one Vorbis tone and the
// script that plays it and stops it again.
constexpr uint32_t kBankObject = 0x02001810;
constexpr uint32_t kBankComponent = 0x06001811;
constexpr uint32_t kBankTone = 0x0B001812;
constexpr uint32_t kBankScript = 0x06001813;
constexpr uint32_t kBankScriptParts = 0x0E001820;
// The placed channels: two banks, the objects their channels follow and
// the first's cone curve.
// Each bank's tone, descriptor, bank and object.
constexpr uint32_t kPlacedKeys[4] = {0x0B002801, 0x0B002800, 0x060018D1, 0x020018D0};
constexpr uint32_t kChannelLocalizedKeys[4] = {0x0B002804, 0x0B002803, 0x060018D5, 0x020018D4};
constexpr uint32_t kPlacedLocalizers[3] = {0x020018D2, 0x020018D3, 0x020018D6};
constexpr uint32_t kPlacedConeCurve = 0x0B002802;
// The speaker-levels bank's tone, descriptor, bank and object.
constexpr uint32_t kSpeakerLevelsKeys[4] = {0x0B002806, 0x0B002805, 0x060018D8, 0x020018D7};
// The clustered-sound demo: the object whose script plays its bank's
// sound and moves its sources, the bank, the sound and its two tones.
constexpr uint32_t kClusterObject = 0x02001850;
constexpr uint32_t kClusterScript = 0x06001851;
constexpr uint32_t kClusterScriptParts = 0x0E001852;
constexpr uint32_t kClusterBank = 0x06001853;
constexpr uint32_t kClusterSound = 0x0B002700;
constexpr uint32_t kFirstClusterTone = 0x0B002701;  // two
// The sound area: its object (the listener), component, ground, bank list
// and the tones of its two regions.
constexpr uint32_t kAreaObject = 0x02001830;
constexpr uint32_t kAreaComponent = 0x06001831;
constexpr uint32_t kAreaGround = 0x0F001832;
constexpr uint32_t kAreaBankList = 0x0B001833;
constexpr uint32_t kAreaTones[2] = {0x0B001834, 0x0B001835};
// The sound linker: its object, component, data, tones and script.
constexpr uint32_t kLinkerObject = 0x02001890;
constexpr uint32_t kLinkerComponent = 0x06001891;
constexpr uint32_t kLinkerData = 0x0B001892;
constexpr uint32_t kLinkerTones[2] = {0x0B001893, 0x0B001894};
constexpr uint32_t kLinkerFadeInCurve = 0x0B0012A0;
constexpr uint32_t kLinkerScript = 0x06001895;
constexpr uint32_t kLinkerScriptParts = 0x0E0018A0;
// The output-bus demo: two snapshots, A's curves, the tone and the scene
// mix's fade factor curve.
constexpr uint32_t kBusSnapshots[2] = {0x0B002301, 0x0B002302};
constexpr uint32_t kBusFadeInCurve = 0x0B002303, kBusFactorCurve = 0x0B002304;
constexpr uint32_t kBusTone = 0x0B002305, kBusToneDescriptor = 0x0B002306;
constexpr uint32_t kSceneMixFactorCurve = 0x0B002307;
// The stage sprites: sprites drawn with their stage's material.
constexpr uint32_t kStageSpritesObject = 0x02002A01, kStageSpritesParticles = 0x06002A01;
constexpr uint32_t kStageSpritesGenerator = 0x0F002A01, kStageSpritesMaterialList = 0x0F002A02;
constexpr uint32_t kStageSpritesMaterial = 0x0F002A03, kStageSpritesTexture = 0x0F002A04;
constexpr uint32_t kStageSpritesImages = 0x0F002A05;
// The soft puff: object, particle component, generator.
constexpr uint32_t kSoftPuffObject = 0x02005001, kSoftPuffParticles = 0x06005001, kSoftPuffGenerator = 0x0F005001;
// The cell-blended sprites: object, particle component, generator, and
// the atlas texture with its images.
constexpr uint32_t kCellBlendObject = 0x02005101, kCellBlendParticles = 0x06005101;
constexpr uint32_t kCellBlendGenerator = 0x0F005101, kCellBlendTexture = 0x0F005102, kCellBlendImages = 0x0F005103;
// The sheet sprites: object, particle component, generator, the material
// keys of their sheet, and their stage's curves (the velocity's turn, the
// sideways offset, the spin's scale, the size factor).
constexpr uint32_t kSheetSpritesObject = 0x02005201, kSheetSpritesParticles = 0x06005201;
constexpr uint32_t kSheetSpritesGenerator = 0x0F005201, kSheetSpritesMaterialList = 0x0F005202;
constexpr uint32_t kSheetSpritesMaterial = 0x0F005203, kSheetSpritesTexture = 0x0F005204;
constexpr uint32_t kSheetSpritesImages = 0x0F005205;
constexpr uint32_t kSheetTurnCurve = 0x0B005201, kSheetOffsetCurve = 0x0B005202, kSheetSpinCurve = 0x0B005203,
                   kSheetSizeCurve = 0x0B005204;
}  // namespace key

struct DemoData {
    std::string name = "QelDemo";
    uint32_t number = 1;
    ContainerBuilder common;
    std::map<std::pair<uint32_t, uint32_t>, ContainerBuilder> containers;  // {kind, key}

    uint32_t worldKey = key::kDemoWorld;  // the world whose container World() fills

    ContainerBuilder& Container(uint32_t kind, uint32_t containerKey) { return containers[{kind, containerKey}]; }
    ContainerBuilder& World() { return Container(kKindWorld, worldKey); }
};

// A resource holding one length-prefixed text.
Bytes TextResource(const std::string& text) { return ResourceBuilder().String(text).Build(); }

void AddTexts(DemoData& d) {
    d.common.Add(key::kWelcomeText, "welcome.txt", TextResource("Welcome to the Qel demo data."));
    d.common.Add(key::kAlternateText, "welcome_alt.txt", TextResource("Swapped welcome text."));
}

// A ".link" entry: requests of the link key load its target under the link key.
void AddLinks(DemoData& d) { d.common.Add(key::kWelcomeLink, "welcome.link", LinkResource(key::kWelcomeText)); }

// A "SwapRef" table; it applies when the configuration sets BIG_SwapKey to its key.
void AddSwapTable(DemoData& d) {
    d.common.Add(key::kSwapTable, "demo.swapref", SwapRefResource({{key::kWelcomeText, key::kAlternateText}}));
    // "-cfg-define DEMO_STILLS": the game core's start-up and wait images
    // (fixed keys) become yellow and violet columns.
    d.common.Add(key::kStillImages, "still.img",
                 demotex::ColumnsImages(demo::kStillColumns[0], demo::kStillColumns[1]));
    d.common.Add(key::kStillSwapTable, "stills.swapref",
                 SwapRefResource({{demo::kStartStillKey, key::kStillImages}, {demo::kWaitStillKey, key::kStillImages}}));
    // "-cfg-define DEMO_MOVIES": the stills, then the logo movie (both of
    // its keys) is the demo's movie by key.
    d.common.Add(key::kKeyedMovie, "logo.avi", demo::KeyedMovieFile());
    d.common.Add(key::kMovieSwapTable, "movies.swapref",
                 SwapRefResource({{demo::kStartStillKey, key::kStillImages},
                                  {demo::kWaitStillKey, key::kStillImages},
                                  {demo::kLogoMovieKeys[0], key::kKeyedMovie},
                                  {demo::kLogoMovieKeys[1], key::kKeyedMovie}}));
}

// The target-configuration text, read at start-up. "-cfg-define DEMO_SWAP"
// turns the swap table on; "-cfg-target Bare" leaves the project unnamed.
void AddConfiguration(DemoData& d) {
    d.common
        .AddText(demo::kConfigText, "demo.cfg",
                 "// Demo target configuration: one directive or \"name = value\" a line.\n"
                 "CFG_Target = Demo\n"
                 "begintarget Demo\n"
                 "ProjectID = TOLM\n"
                 "endtarget\n"
                 "ifdef DEMO_SWAP\n"
                 "BIG_SwapKey = 0x00010003\n"
                 "endif\n"
                 "ifdef DEMO_STILLS\n"
                 "BIG_SwapKey = 0x00011400\n"
                 "endif\n"
                 "ifdef DEMO_MOVIES\n"
                 "BIG_SwapKey = 0x00011401\n"
                 "endif\n"
                 "SCR_Universe = 0x0E000071\n"
                 // The sample game manager beside the program keeps the game's data.
                 "AI_LibrariesList = TolmSample\n"
                 "Tolm_GameManagerLibrary = TolmSample\n"
                 "VSK_MapKeyFilename = 0x0F0000C3\n"
                 "SND_SceneMix = 0x0B001110\n"
                 "SND_MicroConfig = 0x0B001111\n"
                 "SND_SoundVariablesFile = 0x0B0011C5\n"
                 "SND_Category = 0x0B0011C6\n"
                 // Clustering on, sources grouped within a metric of 10.
                 "SND_ProjectOptions = 128\n"
                 "SND_Clustering_MaxWeightForGroupingSource = 10\n"
                 // Speaker feeds 1-4 also play on the front left, front
                 // right, back left and back right speakers.
                 "SND_XtraReroute[Out1][PC] = 0\n"
                 "SND_XtraReroute[Out2][PC] = 1\n"
                 "SND_XtraReroute[Out3][PC] = 3\n"
                 "SND_XtraReroute[Out4][PC] = 4\n"
                 // "-cfg-define DEMO_DSOUND" plays through the DirectSound output.
                 "ifdef DEMO_DSOUND\n"
                 "SND_Api = 0\n"
                 "endif\n")
        .ConfigKey(demo::kConfigText);
}

// The universe: a frame after start-up, when the command line started no
// world, it loads the start world list; then it idles.
void AddUniverse(DemoData& d) {
    // Engine-wide functions: WOR_CountGet and WOR_LoadList.
    constexpr uint32_t kCountGet = (10016u << 16) | 0xFFFFu, kLoadList = (10000u << 16) | 0xFFFFu;
    script::Code code;
    code.Float(0).Op(script::kw::Wait);
    code.Raw(kCountGet).Int(0).Op(script::kw::IntEqual).Jump(script::kw::JumpFalseSp, "idle");
    code.GlobalVar(0, 4).Int(int32_t(demo::kStartList)).Int(0).Raw(kLoadList).Op(script::kw::Affect4);
    code.Label("idle").Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "idle");
    for (const auto& part :
         script::MainScript(key::kUniverse, key::kUniverseParts, "universe", script::NamedInts({"loaded"}), code))
        d.common.Add(part.key, part.name, part.bytes);
}

// The world's own container, opened while the world loads. World files go here.
void AddWorldContainer(DemoData& d) { d.World().Add(key::kWorldNote, "note.txt", TextResource("Demo world container.")); }

constexpr uint32_t ComponentKey(uint16_t type) { return key::kComponent + type; }

void AddObject(DemoData& d, uint32_t objectKey, const ObjectFileLayout& object, const std::string& name) {
    d.World().Add(objectKey, name + ".obj", ObjectFile(object));
}

// An object of the world that stores all its components.
void AddWorldObject(DemoData& d, WorldFileLayout& world, uint32_t objectKey, ObjectFileLayout object,
                    const std::string& name) {
    object.storedComponentCount = uint32_t(object.components.size());
    AddObject(d, objectKey, object, name);
    world.objects.push_back({objectKey, 0});
}

// A Vorbis tone in a wave file, one stream (channel) a frequency, in
// pages of 4096 bytes.
Bytes VorbisTones(const std::vector<double>& hz, uint32_t seconds, double level) {
    std::vector<Bytes> streams;
    for (double f : hz) streams.push_back(vorbis::EncodeMono(wav::Tone(f, 48000, seconds * 48000, level), 48000));
    return wav::Riff({wav::Fmt(0x3156, uint16_t(hz.size()), 48000), wav::Chunk("data", vorbis::Layout(streams, 4096))});
}

Bytes VorbisTone(double hz, uint32_t seconds, double level) { return VorbisTones({hz}, seconds, level); }

// One component of each engine type for the row's first object, with the
// resources each one loads: text list and entry, skeleton data and its bone
// objects, template list and shape table (a shape on the skeleton's arm),
// group members, saved positions and gizmos over the row's objects.
void AddComponents(DemoData& d, const std::vector<uint32_t>& row) {
    ContainerBuilder& c = d.World();

    TextEntryLayout entry;
    entry.languages = {{u"Hello from the demo world.", 0, 0, 0}};
    c.Add(key::kTextEntry, "hello.txe", TextEntryFile(entry));
    c.Add(key::kTextList, "demo.txl", TextListFile({{key::kTextEntry, 0}}));
    c.Add(ComponentKey(8), "demo.txt", TextComponentFile({key::kTextList}, {}));

    SkeletonLayout skeleton;
    for (uint32_t i = 0; i < 2; ++i) {
        SkeletonBone bone;
        bone.objectKey = key::kFirstBone + i;
        bone.channel = uint16_t(i);
        bone.nameKey = 0x101 + i;
        bone.name = i == 0 ? "root" : "arm";
        if (i > 0) bone.parent = 0, bone.position[0] = 1.0f;
        skeleton.bones.push_back(bone);
        AddObject(d, bone.objectKey, ObjectFileLayout{}, "bone" + std::to_string(i));
    }
    skeleton.matrixSets = {{{1, 3}, {2, 1}}};
    c.Add(key::kSkeletonData, "demo.skd", SkeletonDataFile(skeleton));
    c.Add(ComponentKey(6), "demo.skl", SkeletonComponentFile(key::kSkeletonData, 0));

    AddObject(d, key::kTemplate, ObjectFileLayout{}, "template");
    c.Add(key::kTemplateList, "templates.wol", typesb::ObjectListFile({{key::kTemplate, 3}}));
    typesb::ShapeEntry onArm;
    onArm.bone = key::kArmName, onArm.second = 9, onArm.object = 3;
    typesb::ShapeTableLayout shapes;
    shapes.shapes = {{"holding", {onArm}}};
    c.Add(key::kShapeTable, "demo.tbs", typesb::ShapeTableFile(shapes));
    c.Add(ComponentKey(7), "demo.tbl", typesb::TableComponentFile(key::kTemplateList, key::kShapeTable, 1, 0));

    // DBG_TraceString(0, text), then DBG_TraceEOL(0), once per entry into
    // the first event of a two-second cycle.
    const std::vector<uint32_t> trace = script::Code()
                                            .Int(0)
                                            .Text("demo event track: cycle begins")
                                            .Op(6006)
                                            .Int(0)
                                            .Op(6001)
                                            .Build();
    auto codeEvent = [](uint16_t flags, uint16_t length, const std::vector<uint32_t>& words) {
        return anib::KindEvent(false, flags, length, [&words](anib::ResourceBuilder& b) {
            b.U32(words.empty() ? 0u : uint32_t(words.size() + 1));
            for (uint32_t w : words) b.U32(w);
        });
    };
    anib::TrackLayout cycle;
    cycle.kind = 1;
    cycle.flags = 0x0100 | 0x0200;  // plays without a start, loops
    cycle.events = {codeEvent(0x0008, 40, trace), codeEvent(0, 0, {})};
    // A text track without events: its block names the demo font, which
    // loading the list loads (block version 1, flags, no trigger, the key).
    anib::TrackLayout captions;
    captions.kind = 21;
    captions.kindBlock = ResourceBuilder().U32(1).U32(0).U32(0).U32(key::kFontMaterialList).Payload();
    anib::TrackListLayout cycleList;
    cycleList.tracks = {cycle, captions};
    c.Add(key::kTrackList, "demo.ani", anib::TrackListFile(cycleList));

    typesb::EventsLayout events;
    events.trackListKey = key::kTrackList;
    events.objects = {row[1], row[2]};
    events.labels = {{1.0f, 0xAA}};
    c.Add(ComponentKey(13), "demo.eve", typesb::EventsFile(events));

    typesb::GroupLayout group;
    for (uint32_t i = 0; i < 2; ++i) {
        ObjectFileLayout member;
        member.position[2] = 3.0f + float(i);
        AddObject(d, key::kFirstMember + i, member, "member" + std::to_string(i));
        group.members.push_back(key::kFirstMember + i);
    }
    c.Add(ComponentKey(4), "demo.igr", typesb::GroupFile(group));

    typesb::SavePosLayout positions;
    positions.skeletonKey = key::kSkeletonData;
    positions.objects = {row[3]};
    positions.lists = {{"start", {{row[1], 2.0f}, {row[2], 4.0f}}}};
    c.Add(ComponentKey(37), "demo.sp", typesb::SavePosFile(positions));

    typesb::LocalGizmoLayout local;
    local.headerVersion = 3;
    local.listKey = key::kGizmoList;
    c.Add(key::kGizmoList, "demo.lgl", typesb::GizmoListFile({{row[1], 0}, {row[2], 1}}));
    c.Add(ComponentKey(31), "demo.lg", typesb::LocalGizmoFile(local));
    c.Add(ComponentKey(28), "demo.gg", typesb::GlobalGizmoFile(1));

    for (const script::ScriptPart& p : script::CounterScript(ComponentKey(0), key::kFirstScriptPart))
        c.Add(p.key, p.name, p.bytes);
}

// Where the demo's camera hangs over the island.
constexpr float kCameraHeight = 220.0f;
constexpr float kCubePlace[3] = {128.0f, 128.0f, kCameraHeight - 8.0f};
constexpr float kRampPlace[3] = {128.0f, 131.0f, kCameraHeight - 8.0f};
constexpr float kCamera[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 128.0f, 128.0f, kCameraHeight, 1};

// The keys of a landscape object, its grid manager and its script.
struct LandscapeKeys {
    uint32_t object, gridManager, script, scriptParts;
};

// Where the landscape world's camera stands (south of the island, above
// the sea by its shore), how far it looks down and its full view angle
// across, wide enough that the horizon stays in the picture.
constexpr float kAcrossEye[3] = {192.0f, -40.0f, 100.0f};
constexpr float kAcrossTilt = 0.42f;
constexpr float kAcrossViewAngle = 1.6f;

// The simulated landscape: an object of its own with a grid-manager
// component, whose loading makes the simulation's world.
void AddLandscape(DemoData& d, WorldFileLayout& world, const LandscapeKeys& keys) {
    d.World().Add(keys.gridManager, "landscape.tgm",
                  typesb::GridManagerFile(17, {0.25f, 0.25f, 1.1f, 1.1f, 1.1f, 0.25f}));
    ObjectFileLayout object;
    object.components.push_back({keys.gridManager, 55});
    object.components.push_back({keys.script, 0});
    object.storedComponentCount = 2;
    AddObject(d, keys.object, object, "landscape");
    for (const auto& part : script::LandscapeScript(keys.script, keys.scriptParts))
        d.World().Add(part.key, part.name, part.bytes);
    world.objects.push_back({keys.object, 0});
}

void AddLandscape(DemoData& d, WorldFileLayout& world) {
    AddLandscape(d, world, {key::kLandscapeObject, key::kGridManager, key::kLandscapeScript, key::kLandscapeScriptParts});
    // The cameras look straight down at the island (256 x 256 units from
    // the origin) from above its middle. The renderer's view looks along the
    // third row and shows the negated second row as up; the second row is
    // the world's y, so a sun along y lights what the camera sees as it
    // would with the camera at the origin looking along z.
    // Every viewport of the kernel draws a view: all four share the camera.
    for (ViewportRecord& v : world.cameras) std::copy(std::begin(kCamera), std::end(kCamera), v.camera);
}

// A cube of side 2 around its object, turned so that the camera sees three
// of its faces: a point and a normal a corner, the
// texture's four corners on every face.
// The baked GPU data of a geometry made of quads: four vertices a face
// (position, the corner's texture coordinate, the face's normal in bytes;
// format 0x13, 24 bytes a vertex) and one plain index table of version 7
// over the element, whose triangles name vertex 4 f + corner.
// With bone slots (one a point), each vertex also carries its skin: four
// weights (the first 1) and four index bytes (the first the point's slot),
// format 0x53, 44 bytes a vertex.
void BakeQuadFaces(geob::GeometryLayout& g, const geob::ElementLayout& e, const std::vector<std::array<int, 4>>& faces,
                   const std::vector<uint8_t>& boneSlots = {}) {
    g.vertexFormatFlags = boneSlots.empty() ? 0x13 : 0x53;
    g.uncompress = {0, 0, 0, 1};
    g.vertexBlock = true;
    g.blockWord = 0xC0DE0000u;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) g.blockBytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto putF = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(v);
    };
    auto unitByte = [](float v) { return uint32_t(std::clamp(std::nearbyint((v * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f)); };
    for (size_t f = 0; f < faces.size(); ++f)
        for (int c = 0; c < 4; ++c) {
            const auto p = size_t(faces[f][size_t(c)]);
            for (int k = 0; k < 3; ++k) putF(g.points[p * 3 + size_t(k)]);
            putF(g.uvValues[size_t(c) * 2]);
            putF(g.uvValues[size_t(c) * 2 + 1]);
            put32(unitByte(g.normals[f * 3u]) | unitByte(g.normals[f * 3u + 1]) << 8 | unitByte(g.normals[f * 3u + 2]) << 16);
            if (!boneSlots.empty()) {
                for (float w : {1.0f, 0.0f, 0.0f, 0.0f}) putF(w);
                put32(boneSlots[p]);
            }
            g.gpuToPoint.push_back(uint16_t(p));
        }
    std::vector<uint16_t> indices;
    for (const geob::TriangleLayout& t : e.triangles)
        for (uint16_t v : t.vertices) indices.push_back(v);
    geob::IndexTableLayout table;
    table.ranges = {{0, 0, 0, uint32_t(indices.size()), 0}};
    geob::IndexBufferLayout buffer;
    buffer.vertexCount = uint32_t(faces.size() * 4);
    buffer.data = geob::IndexData(indices);
    table.buffers = {buffer};
    g.indexTablePresent = 1;
    g.indexTable = geob::IndexTableBytes(table);
}

// The cube's turn: about y, then about x, then into the world by the
// camera's rows (x and z negated).
void TurnCube(float x, float y, float z, std::vector<float>& out) {
    const float a = 0.6f, b = 0.5f;
    const float x1 = x * std::cos(a) + z * std::sin(a), z1 = z * std::cos(a) - x * std::sin(a);
    out.push_back(-x1);
    out.push_back(y * std::cos(b) - z1 * std::sin(b));
    out.push_back(-(y * std::sin(b) + z1 * std::cos(b)));
}
void CubeCorners(std::vector<float>& out) {
    for (int i = 0; i < 8; ++i) TurnCube(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f, out);
}

Bytes CubeGeometry() {
    geob::GeometryLayout g;
    CubeCorners(g.points);
    // Faces as four corners counter-clockwise seen from outside, with their normals.
    const std::vector<std::array<int, 4>> faces = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                                   {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const auto& n : normals) TurnCube(n[0], n[1], n[2], g.normals);
    g.uvs = 4;
    g.uvValues = {0, 0, 1, 0, 1, 1, 0, 1};
    geob::ElementLayout e;
    e.material = 0;
    e.name = "cube";
    for (uint16_t f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) g.vertices.push_back({uint16_t(faces[f][c]), f});
        // Front faces wind clockwise on the screen.
        for (const auto& tri : {std::array<uint16_t, 3>{0, 2, 1}, std::array<uint16_t, 3>{0, 3, 2}}) {
            geob::TriangleLayout t;
            for (int c = 0; c < 3; ++c) {
                t.points[c] = uint16_t(faces[f][tri[c]]);
                t.uvs[c] = tri[c];
                t.normals[c] = f;
                t.vertices[c] = uint16_t(f * 4 + tri[c]);
            }
            e.triangles.push_back(t);
        }
    }
    g.elements = {e};
    BakeQuadFaces(g, e, faces);
    return geob::VisualFile(geob::Build(g));
}

// An empty UV block of version 6.
void EmptyUv(ResourceBuilder& b) { b.U32(6).U8(0).U8(0).U8(0).U8(0); }

// The detail layer of a material: its texture, blended in by its intensity
// and scrolled along u (none: no detail).
struct DetailLayer {
    uint32_t texture = 0;
    float intensity = 0.0f, scroll = 0.0f;
};

// A material resource of version 3 with one BasicOpaque layer of version
// 19: the diffuse texture by key tinted by the colour (r, g, b), the
// detail layer, every other texture and switch off; base flag 2 makes what
// wears it cast shadows.
// The material resource of version 3 up to its one layer's own
// parameters: the base fields, then the layer's class name.
void MaterialHeader(ResourceBuilder& b, const char* className, uint32_t baseFlags) {
    b.U32(3).U16(0).F32(1.0f).U32(baseFlags).U32(0).U32(0).U16(1);
    Bytes name(64, 0);
    std::memcpy(name.data(), className, std::strlen(className));
    b.Raw(name).U32(0);
}

Bytes CubeMaterial(uint32_t texture, uint32_t baseFlags, const std::array<float, 3>& tint = {1, 1, 1},
                   const DetailLayer& detail = {}, bool instanceColour = false) {
    ResourceBuilder b;
    MaterialHeader(b, "Z3D_material_BasicOpaque", baseFlags);
    b.U32(19);
    // Diffuse (version 2): texture, use, mask switch, colour (a, b, g, r),
    // multiplier; detail texture, switch, intensity; detail mask and
    // switch; detail colour and multiplier; alpha threshold; mask switch
    // and texture; UV block.
    b.U32(2).U32(texture).U32(1).U32(0).F32(1).F32(tint[2]).F32(tint[1]).F32(tint[0]).F32(1);
    b.U32(detail.texture).U32(detail.texture ? 1 : 0).F32(detail.intensity);
    b.U32(0).U32(0).F32(1).F32(1).F32(1).F32(1).F32(1).F32(0).U32(0).U32(0);
    EmptyUv(b);
    b.U32(1).U32(0);  // detail: second coordinates off
    if (detail.scroll != 0.0f) demotex::ScrollU(b, detail.scroll);
    else EmptyUv(b);
    b.U32(2).U32(0).U32(0).F32(0).U32(0).U32(0).F32(0).U32(0);  // shininess
    b.U32(1).U32(0).U32(0).U32(0).U32(0).F32(0).U32(0);         // bump
    b.U32(1).U32(0);                                            // mask coordinates
    EmptyUv(b);
    b.U32(1).F32(20).F32(0).F32(0).F32(0);  // lighting
    b.U32(1).U32(0).U32(0);                 // ambient occlusion
    b.U32(0).U32(0).U32(1).U32(1).U32(instanceColour ? 1 : 0);  // modulator, atlas (off, 1, 1), instance colour
    return b.Build();
}

// The material list of version 4: one material by key.
Bytes MaterialList(uint32_t material) { return ResourceBuilder().U16(0).U16(0xFFFF).U16(4).U16(1).U32(material).Build(); }

// A visual component over a geometry and its material list, and an object
// at the position carrying it.
void AddVisualObject(DemoData& d, WorldFileLayout& world, uint32_t objectKey, uint32_t visualKey,
                     uint32_t geometryKey, uint32_t listKey, const std::array<float, 3>& position,
                     const std::string& name, uint32_t scriptKey = 0, uint32_t instanceColor = 0) {
    typesb::VisualComponentLayout visual;
    visual.geometryKey = geometryKey;
    visual.listKey = listKey;
    visual.instanceColor = instanceColor;
    d.World().Add(visualKey, name + ".vii", typesb::VisualComponentFile(visual));
    ObjectFileLayout object;
    std::copy(position.begin(), position.end(), object.position);
    object.components = {{visualKey, 3}};
    if (scriptKey != 0) object.components.push_back({scriptKey, 0});
    AddWorldObject(d, world, objectKey, object, name);
}

// A white sun (kind 9), enabled and casting shadows (0x40), in the light
// block of version 20 after the common header; it shines along its
// object's y axis.
Bytes SunLight() {
    ResourceBuilder b;
    typesb::CommonHeader(b, 9, 1, 0xD);
    b.U32(0x56000000u | 20).U8(9).U8(0).U8(0x03).U32(0x41).U32(0x00FFFFFF).F32(1.0f);
    b.U8(64).U8(1).U8(2).U32(0x20).U32(0).U32(0);
    b.F32(300).F32(3).U8(0x80).U8(3).U8(1);
    for (float f : {-40.f, -40.f, -40.f, 40.f, 40.f, 40.f, 5.f}) b.F32(f);
    for (int i = 0; i < 30; ++i) b.F32(1);
    return b.Build();
}

// A sun on an object 8 up turned by rows: its light and its object, filed
// in the world.
void AddSun(DemoData& d, WorldFileLayout& world, uint32_t lightKey, uint32_t objectKey, const float rows[3][3],
            const std::string& name, uint32_t objectFlags = 0) {
    d.World().Add(lightKey, name + ".lig", SunLight());
    ObjectFileLayout sun;
    sun.flags |= objectFlags;
    sun.position[2] = 8.0f;
    std::memcpy(sun.rotation, rows, sizeof sun.rotation);
    sun.components = {{lightKey, 9}};
    AddWorldObject(d, world, objectKey, sun, name);
}

// A sun from above and a little in front (its y axis turned 60 degrees
// down towards +y).
void SunAboveInFront(DemoData& d, WorldFileLayout& world, uint32_t lightKey, uint32_t objectKey,
                     const std::string& name, uint32_t objectFlags = 0) {
    const float rows[3][3] = {{1, 0, 0}, {0, 0.5f, -0.8660254f}, {0, 0.8660254f, 0.5f}};
    AddSun(d, world, lightKey, objectKey, rows, name, objectFlags);
}

// The world seen through the camera in every viewport, written with a list
// of it alone; the container goes back to the demo world's.
void WriteSeenWorld(DemoData& d, WorldFileLayout& world, const DemoCamera& camera, uint32_t worldKey,
                    uint32_t listKey, const std::string& name) {
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(camera.rows), std::end(camera.rows), v.camera);
        v.viewAngle = camera.viewAngle;
    }
    d.common.Add(worldKey, name + ".wor", WorldFile(world));
    d.common.Add(listKey, name + ".wol", WorldListFile({{worldKey, 0}}));
    d.worldKey = key::kDemoWorld;
}

// A one-colour material list at keys k (its images) to k + 3 (the list).
uint32_t ColouredList(DemoData& d, uint32_t k, uint32_t rgb, const std::string& name) {
    d.common.Add(k, name + ".img", demotex::ColumnsImages(rgb, rgb));
    d.World().Add(k + 1, name + ".tex", demotex::ImageTexture(k, 0, 1));
    d.World().Add(k + 2, name + ".mat", CubeMaterial(k + 1, 0));
    d.World().Add(k + 3, name + ".mtl", MaterialList(k + 2));
    return k + 3;
}

// One element of two triangles over four corners (0, 1, 2 and 0, 2, 3)
// with one normal, baked as one quad face.
geob::GeometryLayout QuadLayout(const std::vector<float>& points, const std::array<float, 3>& normal,
                                const std::vector<float>& uvs, const std::string& name) {
    geob::GeometryLayout g;
    g.points = points;
    g.normals = {normal[0], normal[1], normal[2]};
    g.uvs = 4;
    g.uvValues = uvs;
    geob::ElementLayout e;
    e.material = 0;
    e.name = name;
    for (uint16_t c = 0; c < 4; ++c) g.vertices.push_back({c, 0});
    for (const auto& tri : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
        geob::TriangleLayout t;
        for (int c = 0; c < 3; ++c) t.points[c] = t.uvs[c] = t.vertices[c] = tri[c];
        t.normals[0] = t.normals[1] = t.normals[2] = 0;
        e.triangles.push_back(t);
    }
    g.elements = {e};
    BakeQuadFaces(g, e, {{0, 1, 2, 3}});
    return g;
}

Bytes QuadGeometry(const std::vector<float>& points, const std::array<float, 3>& normal,
                   const std::vector<float>& uvs, const std::string& name) {
    return geob::VisualFile(geob::Build(QuadLayout(points, normal, uvs, name)));
}

// A square turned 45 degrees about x, facing the sun (-y) and the camera
// (+z), 8 wide (short of the screen's corners), from a unit below its
// object to four above.
Bytes RampGeometry() {
    return QuadGeometry({-4, -1, -1, 4, -1, -1, 4, 4, 4, -4, 4, 4}, {0, -0.70710677f, 0.70710677f},
                        {0, 0, 2, 0, 2, 1.25f, 0, 1.25f}, "ramp");
}

// The ramp behind the cube as the sun sees it, so that the cube's shadow
// falls on it where the camera sees it; its material casts none.
void AddRamp(DemoData& d, WorldFileLayout& world) {
    ContainerBuilder& c = d.World();
    c.Add(key::kRampGeometry, "ramp.geo", RampGeometry());
    // Green and magenta columns of its own.
    d.common.Add(key::kRampImages, "ramp.img", demotex::ColumnsImages(0x30C040, 0xD040C0));
    c.Add(key::kRampTexture, "ramp.tex", demotex::ImageTexture(key::kRampImages, 0, 1));
    c.Add(key::kRampMaterial, "ramp.mat", CubeMaterial(key::kRampTexture, 0));
    c.Add(key::kRampMaterialList, "ramp.mtl", MaterialList(key::kRampMaterial));
    AddVisualObject(d, world, key::kRampObject, key::kRampVisual, key::kRampGeometry, key::kRampMaterialList,
                    {kRampPlace[0], kRampPlace[1], kRampPlace[2]}, "ramp");
}

// The cube before the camera with its visual component, and the sun's
// object.
// Each frame: the cube's place is kCubePlace + shift * (-1, 0, 0), so a
// shift of 0 leaves it where the world file puts it.
std::vector<script::ScriptPart> CubeScript() {
    constexpr uint32_t kPositionSet = (6304u << 16) | 0xFFFFu;
    script::Layout vars;
    script::Var shift;
    shift.name = "shift";
    shift.type = script::vt::Float;
    vars.vars.push_back(shift);
    vars.byteSize = 4;
    vars.init = std::vector<uint32_t>(1, 0);
    script::Code c;
    c.Label("frame");
    c.Vec(-1, 0, 0).GlobalVar(0, 4).Op(script::kw::VecMul1);
    c.Vec(kCubePlace[0], kCubePlace[1], kCubePlace[2]).Op(script::kw::VecPlus).Raw(kPositionSet);
    c.Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "frame");
    return script::MainScript(key::kCubeScript, key::kCubeScriptParts, "cube", vars, c);
}

// Recolours the cube in the first frames (the log shows the colour before
// and after the renderer applied it).
void AddCubeRecolour(DemoData& d, WorldFileLayout& world) {
    script::VisualRecolour r;
    r.cubeObjectKey = key::kCubeObject;
    r.colour = demo::kCubeRecolour;
    for (const auto& part : script::VisualScript(key::kRecolourScript, key::kRecolourScriptParts, r))
        d.World().Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    object.components = {{key::kRecolourScript, 0}};
    AddWorldObject(d, world, key::kRecolourObject, object, "recolour");
}

// The bank's entry (a resident Vorbis tone far longer than it is let play)
// plays on its own object once the world runs, and is stopped soon after.
void AddSoundBank(DemoData& d, WorldFileLayout& world) {
    ContainerBuilder& c = d.World();
    c.Add(key::kBankTone, "bank-tone.wav", VorbisTone(demo::kBankToneHz, 30, 0.5));
    c.Add(key::kBankComponent, "demo.skm",
          soundbank::BankFile(9, 9, 0, key::kBankTone, 1, soundbank::Plain(0)));
    script::BankPlay play;
    play.objectKey = key::kBankObject;
    play.delay = demo::kBankPlayAt;
    play.length = demo::kBankPlayFor;
    for (const auto& part : script::BankPlayScript(key::kBankScript, key::kBankScriptParts, play))
        c.Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    std::copy(std::begin(kCubePlace), std::end(kCubePlace), object.position);
    object.components = {{key::kBankComponent, 22}, {key::kBankScript, 0}};
    AddWorldObject(d, world, key::kBankObject, object, "bank");
}

// Pans from places, each channel from its own.
constexpr uint32_t kPanByPlace = 0x10000;

// A bank that plays its two-channel tone (half of full scale a channel)
// once as the world starts, through a descriptor with these modifiers.
void AddOnceBank(DemoData& d, WorldFileLayout& world, const uint32_t keys[4], const double hz[2],
                 const soundbank::Player& placing, std::vector<qeltest::sounddata::ModifierRecord> modifiers,
                 const float owner[3], const char* name) {
    namespace sdb = qeltest::sounddata;
    ContainerBuilder& c = d.World();
    c.Add(keys[0], "placed-tone.wav", VorbisTones({hz[0], hz[1]}, 30, 0.5));
    sdb::DescriptorLayout tone;
    tone.files = {{keys[0], 1}};
    tone.group = 0;
    tone.modifiers = std::move(modifiers);
    c.Add(keys[1], "placed-tone.snd", sdb::Descriptor(tone));
    soundbank::Player once = placing;
    once.playWord = 3;
    once.latency = 0;
    once.playLimit = 1;
    once.maxInstance = 1;
    c.Add(keys[2], "placed.skm", soundbank::BankFile(9, 9, 0, keys[1], 3, once));
    ObjectFileLayout object;
    std::copy(owner, owner + 3, object.position);
    object.components = {{keys[2], 22}};
    AddWorldObject(d, world, keys[3], object, name);
}

// A placing bank's descriptor pans and lowers each channel by where it
// is, and the cone (when set) lowers both.
void AddPlacingBank(DemoData& d, WorldFileLayout& world, const uint32_t keys[4], const double hz[2],
                    const soundbank::Player& placing, uint32_t coneCurve, const float owner[3], const char* name) {
    namespace sdb = qeltest::sounddata;
    std::vector<sdb::ModifierRecord> modifiers = {sdb::PanModifierRecord(kPanByPlace, {kPanByPlace, kPanByPlace}),
                                                  sdb::RolloffModifierRecord()};
    if (coneCurve) modifiers.push_back(sdb::ConeModifierRecord(coneCurve, demo::kPlacedConeCos[0], demo::kPlacedConeCos[1]));
    AddOnceBank(d, world, keys, hz, placing, std::move(modifiers), owner, name);
}

// Two banks place the channels of their sounds on objects: one on an
// object each (placement 5: one east of the microphone, one north), the
// other by channel localizers (placement 6: channel 0 on the east object,
// channel 1 on the north one and a nearer one further south, pulled in to
// the nearer one's distance).
void AddPlacedChannels(DemoData& d, WorldFileLayout& world) {
    const float at[3][2] = {{demo::kPlacedChannelDistance[0], 0}, {0, demo::kPlacedChannelDistance[1]},
                            {0, demo::kChannelLocalizedNear}};
    for (uint32_t k = 0; k < 3; ++k) {
        ObjectFileLayout localizer;
        localizer.position[0] = at[k][0];
        localizer.position[1] = at[k][1];
        AddWorldObject(d, world, key::kPlacedLocalizers[k], localizer, "placed-localizer");
    }
    d.World().Add(key::kPlacedConeCurve, "placed-cone.crv",
                  CurveResource(LinearStoredCurve(0, 1, demo::kPlacedConeOuterDb, 0, 1, 0)));
    soundbank::Player objects;
    objects.localizerMode = 5;
    for (uint32_t ch = 0; ch < 2; ++ch) objects.localizerObjects.push_back({key::kPlacedLocalizers[ch], int32_t(ch)});
    AddPlacingBank(d, world, key::kPlacedKeys, demo::kPlacedToneHz, objects, key::kPlacedConeCurve, demo::kPlacedOwner,
                   "placed");
    soundbank::Player localizers;
    localizers.localizerMode = 6;
    localizers.channelLocalizers = {{0, {{key::kPlacedLocalizers[0], 0}}},
                                    {1, {{key::kPlacedLocalizers[1], 0}, {key::kPlacedLocalizers[2], 0}}}};
    const float origin[3] = {0, 0, 0};
    AddPlacingBank(d, world, key::kChannelLocalizedKeys, demo::kChannelLocalizedToneHz, localizers, 0, origin,
                   "channel-localized");
}

// A bank at the microphone plays its two-channel tone through speaker
// levels alone: each channel's row of feed levels, the pan law off.
void AddSpeakerLevels(DemoData& d, WorldFileLayout& world) {
    std::array<int32_t, 32> gains;
    gains.fill(-10000);
    for (uint32_t ch = 0; ch < 2; ++ch)
        for (uint32_t f = 0; f < 4; ++f) gains[ch * 4 + f] = demo::kSpeakerLevels[ch][f];
    const float origin[3] = {0, 0, 0};
    AddOnceBank(d, world, key::kSpeakerLevelsKeys, demo::kSpeakerLevelsToneHz, soundbank::Player{},
                {qeltest::sounddata::SpeakerLevelsModifierRecord(2, gains)}, origin, "speaker-levels");
}

// The sources stand at microphone 0 (the origin): one cluster, heard
// centred. The third moves sideways, far enough for the grouping
// threshold of the settings, into value 1, whose row has no sound.
void AddClusteredSound(DemoData& d, WorldFileLayout& world) {
    namespace sdb = qeltest::sounddata;
    ContainerBuilder& c = d.World();
    for (uint32_t i = 0; i < 2; ++i)
        c.Add(key::kFirstClusterTone + i, "cluster-tone.wav", VorbisTone(demo::kClusterToneHz[i], 60, demo::kClusterLevel));
    c.Add(key::kClusterSound, "crowd.clu",
          sdb::ClusterFile(1, 8, 0.001f,
                           {{0, {{0, 0, key::kFirstClusterTone, 1}, {2, 2, key::kFirstClusterTone + 1, 1}}}, {1, {}}}));
    c.Add(key::kClusterBank, "crowd.skm", soundbank::BankFile(9, 9, 0, key::kClusterSound, 11, soundbank::Plain(0)));
    script::ClusterPlay play;
    play.objectKey = key::kClusterObject;
    play.delay = demo::kClusterPlayAt;
    play.step = demo::kClusterStep;
    play.far[0] = 150.0f;
    play.values[1] = 1;
    for (const auto& part : script::ClusterPlayScript(key::kClusterScript, key::kClusterScriptParts, play))
        c.Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    object.components = {{key::kClusterBank, 22}, {key::kClusterScript, 0}};
    AddWorldObject(d, world, key::kClusterObject, object, "cluster");
}

// Two regions of ground far below, element 0 west of x = 0 and element 1
// east, counter-clockwise from above.
Bytes AreaGroundGeometry() {
    geob::GeometryLayout g;
    g.points = {-100, -100, -50, 0, -100, -50, 0, 100, -50, -100, 100, -50,
                0, -100, -50, 100, -100, -50, 100, 100, -50, 0, 100, -50};
    g.normals = {0, 0, 1};
    for (uint16_t c = 0; c < 8; ++c) g.vertices.push_back({c, 0});
    for (uint16_t e = 0; e < 2; ++e) {
        geob::ElementLayout el;
        el.material = 0;
        el.name = e == 0 ? "west" : "east";
        const uint16_t o = uint16_t(4 * e);
        for (const auto& tri : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
            geob::TriangleLayout t;
            for (int c = 0; c < 3; ++c) t.points[c] = t.vertices[c] = uint16_t(tri[c] + o);
            el.triangles.push_back(t);
        }
        g.elements.push_back(el);
    }
    return geob::VisualFile(geob::Build(g));
}

// A sound area whose slot 0 has the two regions (areas 0 and 1, the
// ground's elements) and one passage between them: a rung from (-10, 0) to
// (10, 0). Its listener is its own object, at x = -5: a quarter across.
void AddSoundArea(DemoData& d, WorldFileLayout& world) {
    namespace sa = qeltest::soundarea;
    ContainerBuilder& c = d.World();
    for (int k = 0; k < 2; ++k)
        c.Add(key::kAreaTones[k], k == 0 ? "area-west.wav" : "area-east.wav",
              wav::PcmFile(wav::Tone(demo::kAreaToneHz[k], 48000, 20 * 48000, 0.5), 1, 48000));
    c.Add(key::kAreaBankList, "area.skl", soundbank::ListFile({key::kAreaTones[0], key::kAreaTones[1]}));
    c.Add(key::kAreaGround, "area-ground.geo", AreaGroundGeometry());
    sa::Record r;
    sa::Target passage;
    passage.id = 7;
    sa::Shape rung;
    rung.type = 0;
    rung.vectors = {-10, 0, 0, 10, 0, 0};
    rung.box = {-10, -5, -20, 10, 5, 20, 0, 0, 0};
    passage.shapes = {rung};
    passage.links = {0, 1};
    sa::Target west, east;
    west.id = 0;
    west.links = {7};
    east.id = 1;
    east.links = {7};
    r.slots[0].binds = {passage};
    r.slots[0].areas = {west, east};
    r.slots[0].bindOrder = {0};
    r.geometryKey = key::kAreaGround;
    r.localizerKind = 0;
    r.localizer = key::kAreaObject;
    r.bankKeys[0] = key::kAreaBankList;
    r.listenerHeight = 1.0f;
    c.Add(key::kAreaComponent, "demo.snf", sa::AreaFile(r));
    ObjectFileLayout object;
    object.position[0] = -10.0f + 20.0f * demo::kAreaProgression;
    object.position[1] = 0.0f;
    object.position[2] = 0.0f;
    object.components = {{key::kAreaComponent, 23}};
    AddWorldObject(d, world, key::kAreaObject, object, "area");
}

// Entries 40 (tone A) and 30 (tone B, with a cue), one transition from A
// to B taken at once, B fading in; its script starts A, moves to B and
// logs B's cue as it passes.
void AddSoundLinker(DemoData& d, WorldFileLayout& world) {
    namespace sl = qeltest::soundlinker;
    ContainerBuilder& c = d.World();
    c.Add(key::kLinkerTones[0], "linker-a.wav",
          wav::PcmFile(wav::Tone(demo::kLinkerToneHz[0], 48000, 30 * 48000, 0.5), 1, 48000));
    c.Add(key::kLinkerTones[1], "linker-b.wav",
          wav::MarkedPcmFile(wav::Tone(demo::kLinkerToneHz[1], 48000, 30 * 48000, 0.5), 1, 48000,
                             {{uint32_t(demo::kLinkerMarkerAt * 48000), "beat1"}}));
    // B fades in by a curve of its own key.
    c.Add(key::kLinkerFadeInCurve, "linker-fade-in.crv",
          CurveResource(LinearStoredCurve(0, 1, demo::kLinkerFadeInFromDb, 0, 0, 1)));
    sl::Transition move{0, 0, 0, 0, 0};
    move.fadeInCurve = key::kLinkerFadeInCurve;
    move.fadeInDuration = demo::kLinkerFadeInSeconds;
    c.Add(key::kLinkerData, "demo.snd",
          sl::DataFile(6, {key::kLinkerTones[0], key::kLinkerTones[1]}, {40, 30}, {{9, 0}, {9, 9}}, {move}));
    c.Add(key::kLinkerComponent, "demo.snl", sl::LinkerFile(key::kLinkerData));
    script::LinkerPlay play;
    play.objectKey = key::kLinkerObject;
    play.delay = demo::kLinkerStartAt;
    play.from = 40;
    play.to = 30;
    play.length = demo::kLinkerMoveAfter;
    for (const auto& part : script::LinkerPlayScript(key::kLinkerScript, key::kLinkerScriptParts, play))
        c.Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    object.components = {{key::kLinkerComponent, 41}, {key::kLinkerScript, 0}};
    AddWorldObject(d, world, key::kLinkerObject, object, "linker");
}

void AddLitCube(DemoData& d, WorldFileLayout& world) {
    ContainerBuilder& c = d.World();
    c.Add(key::kCubeGeometry, "cube.geo", CubeGeometry());
    // Textures become resident after the world container closed.
    // Its squares in DXT1 with their mips, slightly tinted; white and black
    // columns over them by half, scrolling.
    d.common.Add(key::kCubeImages, "cube.img", demotex::OrangeBlueDxt1Images());
    c.Add(key::kCubeTexture, "cube.tex", demotex::ImageTexture(key::kCubeImages, 9, 0));
    d.common.Add(key::kCubeDetailImages, "cubedetail.img", demotex::ColumnsImages(0xFFFFFF, 0x000000));
    c.Add(key::kCubeDetailTexture, "cubedetail.tex", demotex::ImageTexture(key::kCubeDetailImages, 0, 1));
    c.Add(key::kCubeMaterial, "cube.mat",
          CubeMaterial(key::kCubeTexture, 2, {1.0f, 0.95f, 1.0f}, {key::kCubeDetailTexture, 0.5f, 0.1f}, true));
    c.Add(key::kCubeMaterialList, "cube.mtl", MaterialList(key::kCubeMaterial));
    c.Add(key::kSunLight, "sun.lig", SunLight());
    // 8 units before the camera.
    for (const auto& part : CubeScript()) c.Add(part.key, part.name, part.bytes);
    AddVisualObject(d, world, key::kCubeObject, key::kCubeVisual, key::kCubeGeometry, key::kCubeMaterialList,
                    {kCubePlace[0], kCubePlace[1], kCubePlace[2]}, "cube", key::kCubeScript, demo::kCubeInstanceColour);
    // Where the view meets the light's box.
    ObjectFileLayout sun;
    sun.position[0] = 128.0f;
    sun.position[1] = 128.0f;
    sun.position[2] = kCameraHeight - 5.0f;
    sun.components = {{key::kSunLight, 9}};
    AddWorldObject(d, world, key::kSunObject, sun, "sun");
}

// A warm spot light (kind 4), enabled and showing its shaft (0x201), in a
// light block of version 20: no textures, so its shaft is the volume's own
// fade and holds still; its short reach lights nothing of the scene.
Bytes ShaftLight() {
    ResourceBuilder b;
    typesb::CommonHeader(b, 9, 1, 0xD);
    b.U32(0x56000000u | 20).U8(4).U8(0).U8(0x03).U32(0x201).U32(0x00FFD890).F32(1.0f);
    b.U8(64).U8(1).U8(2).U32(0x20).U32(0).U32(0);
    // Near and far radius, the two half-angles, shaft scale, speed, intensity.
    for (float f : {0.2f, 1.0f, 0.3f, 0.5f, 1.0f, 1.0f, 0.8f}) b.F32(f);
    return b.Build();
}

void AddShaftLight(DemoData& d, WorldFileLayout& world) {
    d.World().Add(key::kShaftLight, "shaft.lig", ShaftLight());
    ObjectFileLayout light;
    std::copy(std::begin(demo::kShaftPosition), std::end(demo::kShaftPosition), light.position);
    // The shaft opens along the light's y: the world's +x, which the camera shows to the left.
    const float rows[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    std::memcpy(light.rotation, rows, sizeof rows);
    light.components = {{key::kShaftLight, 9}};
    AddWorldObject(d, world, key::kShaftLightObject, light, "shaftlight");
}

// The sky: a sphere of quads of radius kSkyRadius, seen from inside. The
// sky pass draws it around the eye in the world's axes, beyond the island;
// its shaders take y for up and the way from the centre for the sun's. The
// demo's sun shines along +y, so it sets on the -y horizon, which the
// camera looking down sees along its top edge.
constexpr float kSkyRadius = 5000.0f;

Bytes SkyGeometry() {
    constexpr int kAround = 24, kUp = 12;
    geob::GeometryLayout g;
    auto at = [](int i, int j, float out[3]) {
        const float up = -1.5707963f + 3.1415927f * float(j) / kUp, around = 6.2831853f * float(i) / kAround;
        out[0] = kSkyRadius * std::cos(up) * std::cos(around);
        out[1] = kSkyRadius * std::sin(up);
        out[2] = kSkyRadius * std::cos(up) * std::sin(around);
    };
    std::vector<std::array<int, 4>> faces;
    geob::ElementLayout e;
    e.material = 0;
    e.name = "sky";
    for (int j = 0; j < kUp; ++j)
        for (int i = 0; i < kAround; ++i) {
            float q[4][3];
            at(i, j, q[0]);
            at(i + 1, j, q[1]);
            at(i + 1, j + 1, q[2]);
            at(i, j + 1, q[3]);
            // Counter-clockwise seen from inside (clockwise on the screen
            // once triangulated): the diagonals' cross product (sound at
            // the poles too) points to the centre.
            const float d0[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
            const float d1[3] = {q[3][0] - q[1][0], q[3][1] - q[1][1], q[3][2] - q[1][2]};
            const float n[3] = {d0[1] * d1[2] - d0[2] * d1[1], d0[2] * d1[0] - d0[0] * d1[2],
                                d0[0] * d1[1] - d0[1] * d1[0]};
            const float mid[3] = {q[0][0] + q[2][0], q[0][1] + q[2][1], q[0][2] + q[2][2]};
            const bool inward = n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2] < 0.0f;
            const int order[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
            const int base = int(g.points.size() / 3), f = int(faces.size());
            for (int c : order[inward ? 0 : 1])
                for (int k = 0; k < 3; ++k) g.points.push_back(q[c][k]);
            const float len = std::sqrt(mid[0] * mid[0] + mid[1] * mid[1] + mid[2] * mid[2]);
            for (int k = 0; k < 3; ++k) g.normals.push_back(len > 0.0f ? -mid[k] / len : 0.0f);
            faces.push_back({base, base + 1, base + 2, base + 3});
            for (int c = 0; c < 4; ++c) g.vertices.push_back({uint16_t(base + c), uint16_t(f)});
            for (const auto& tri : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
                geob::TriangleLayout t;
                for (int c = 0; c < 3; ++c) {
                    t.points[c] = uint16_t(base + tri[c]);
                    t.uvs[c] = tri[c];
                    t.normals[c] = uint16_t(f);
                    t.vertices[c] = uint16_t(f * 4 + tri[c]);
                }
                e.triangles.push_back(t);
            }
        }
    g.uvs = 4;
    g.uvValues = {0, 0, 1, 0, 1, 1, 0, 1};
    g.elements = {e};
    BakeQuadFaces(g, e, faces);
    return geob::VisualFile(geob::Build(g));
}

// The sky material of version 5 (no layers): blue above, a pale warm band
// towards the horizon, the sun with a wide halo. Heights are the sphere's
// own y: the view's edges lie about 0.36 of the radius off its middle.
Bytes SkyMaterial() {
    ResourceBuilder b;
    MaterialHeader(b, "Z3D_material_SkyMat", 0);
    b.U32(5);
    auto colour = [&](float r, float g, float bl) { b.F32(1.0f).F32(bl).F32(g).F32(r); };
    colour(0.22f, 0.42f, 0.92f);  // above
    colour(0.95f, 0.88f, 0.74f);  // below
    colour(1.0f, 0.96f, 0.72f);   // sun
    colour(1.0f, 0.78f, 0.45f);   // halo
    // Sun and halo shapes, intensities, the gradient's start and end, the
    // third shape.
    for (float f : {200.0f, 2.0f, 1.0f, 0.6f, -0.3f * kSkyRadius, 0.3f * kSkyRadius, 0.0f}) b.F32(f);
    colour(1.0f, 0.62f, 0.36f);  // horizon
    b.F32(1.0f);
    return b.Build();
}

// The keys of a sky's object, visual, geometry, material list and material.
struct SkyKeys {
    uint32_t object, visual, geometry, materialList, material;
};

// The sky's object stands at the camera (the pass ignores where).
void AddSky(DemoData& d, WorldFileLayout& world, const SkyKeys& keys, const std::array<float, 3>& at) {
    ContainerBuilder& c = d.World();
    c.Add(keys.geometry, "sky.geo", SkyGeometry());
    c.Add(keys.material, "sky.mat", SkyMaterial());
    c.Add(keys.materialList, "sky.mtl", MaterialList(keys.material));
    AddVisualObject(d, world, keys.object, keys.visual, keys.geometry, keys.materialList, at, "sky");
}

void AddSky(DemoData& d, WorldFileLayout& world) {
    AddSky(d, world, {key::kSkyObject, key::kSkyVisual, key::kSkyGeometry, key::kSkyMaterialList, key::kSkyMaterial},
           {128.0f, 128.0f, kCameraHeight});
}

// A quaternion turning by `angle` about z, packed in 48 bits as the
// animation data stores rotations: the largest component left out, the
// other three as 15-bit values over [-1/sqrt(2), 1/sqrt(2)].
Bytes PackedTurnAboutZ(float angle) {
    const float q[4] = {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)};
    uint8_t big = 0;
    for (uint8_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
    const float sign = q[big] < 0 ? -1.0f : 1.0f;
    uint16_t raw[3];
    for (uint8_t i = 0, k = 0; i < 4; ++i)
        if (i != big) raw[k++] = edgeb::RawOf(q[i] * sign);
    return edgeb::PackedRotation(raw[0], raw[1], raw[2], big);
}

constexpr float kShoulder = -0.5f;  // the arm bone's place on the body (y)
constexpr float kArm = 1.8f;       // its length, along -y
constexpr float kWave = 0.6f;      // the arm swings this far each way (radians)
constexpr float kArmHalfWidth = 0.2f;

// One quad face of a geometry of quads: its normal, four vertices and two
// triangles, wound clockwise on the screen for a face seen from outside
// (counter-clockwise with ccw).
void AppendQuadFace(geob::GeometryLayout& g, geob::ElementLayout& e, std::vector<std::array<int, 4>>& faces,
                    const std::array<int, 4>& face, const float normal[3], bool ccw) {
    const auto n = uint16_t(faces.size());
    faces.push_back(face);
    for (int k = 0; k < 3; ++k) g.normals.push_back(normal[k]);
    for (int c = 0; c < 4; ++c) g.vertices.push_back({uint16_t(face[size_t(c)]), n});
    const std::array<std::array<uint16_t, 3>, 2> cw = {{{0, 2, 1}, {0, 3, 2}}}, counter = {{{0, 1, 2}, {0, 2, 3}}};
    for (const auto& tri : ccw ? counter : cw) {
        geob::TriangleLayout t;
        for (int c = 0; c < 3; ++c) {
            t.points[size_t(c)] = uint16_t(face[tri[size_t(c)]]);
            t.uvs[size_t(c)] = tri[size_t(c)];
            t.normals[size_t(c)] = n;
            t.vertices[size_t(c)] = uint16_t(n * 4 + tri[size_t(c)]);
        }
        e.triangles.push_back(t);
    }
}

// Appends an axis-aligned box (lo to hi in the object's frame) to a
// geometry of quads: its eight points, six faces with their normals and
// the element's triangles; each point's bone slot into slots.
void AppendBox(geob::GeometryLayout& g, geob::ElementLayout& e, std::vector<std::array<int, 4>>& faces,
               const float lo[3], const float hi[3], uint8_t slot, std::vector<uint8_t>& slots) {
    const std::array<std::array<int, 4>, 6> box = {{{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                                    {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    const int first = int(g.points.size() / 3);
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 3; ++k) g.points.push_back((i >> k) & 1 ? hi[k] : lo[k]);
        slots.push_back(slot);
    }
    g.uvs = 4;
    g.uvValues = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int f = 0; f < 6; ++f) {
        std::array<int, 4> face;
        for (int c = 0; c < 4; ++c) face[size_t(c)] = box[size_t(f)][size_t(c)] + first;
        AppendQuadFace(g, e, faces, face, normals[f], false);
    }
}

// The character's body (a unit box on bone slot 0) and arm (from the
// shoulder kArm along -y, which the camera shows as up, on slot 1), in the
// object's frame.
// A geometry of one element of boxes ({lo, hi} each, on bone slot k for
// box k when skinned), baked.
struct Box {
    float lo[3], hi[3];
};
geob::GeometryLayout BoxesGeometry(const char* name, const std::vector<Box>& boxes, bool skinned) {
    geob::GeometryLayout g;
    std::vector<uint8_t> slots;
    std::vector<std::array<int, 4>> faces;
    geob::ElementLayout e;
    e.material = 0;
    e.name = name;
    for (size_t k = 0; k < boxes.size(); ++k) AppendBox(g, e, faces, boxes[k].lo, boxes[k].hi, uint8_t(k), slots);
    g.elements = {e};
    BakeQuadFaces(g, e, faces, skinned ? slots : std::vector<uint8_t>{});
    return g;
}

Bytes CharacterGeometry() {
    geob::GeometryLayout g = BoxesGeometry("character",
                                           {{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                                            {{-kArmHalfWidth, kShoulder - kArm, -kArmHalfWidth},
                                             {kArmHalfWidth, kShoulder, kArmHalfWidth}}},
                                           true);
    // The skin modifier (type 2), version 2: flags, a byte, one influence a
    // vertex, two palette slots stored last first, each its bone (the
    // skeleton's palette entry), no influence records and its bind matrix,
    // the inverse of the bone's rest place.
    ResourceBuilder skin;
    skin.U32(2).U32(2).U32(0).U8(0).U8(1).U16(2);
    for (int slot = 1; slot >= 0; --slot) {
        skin.U16(uint16_t(slot)).U16(0);
        const float y = slot == 1 ? -kShoulder : 0.0f;
        for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, y, 0.f, 1.f}) skin.F32(f);
    }
    g.modifiers = skin.Payload();
    return geob::VisualFile(geob::Build(g));
}

// The wave as animation data: three joints (the root, the arm at the
// shoulder, its tip), rest places constant, the arm's rotation about z
// from -kWave to kWave over the first second and back over the next, at
// 30 samples a second in two frame sets of one key each end.
Bytes WaveAnimation() {
    edgeb::Animation a;
    a.jointCount = 3;
    a.lists[0] = {0, 2};     // constant rotations
    a.lists[1] = {0, 1, 2};  // constant translations
    a.lists[2] = {0, 1, 2};  // constant scales
    a.lists[4] = {1};        // the arm's rotation is animated
    a.constants[0] = PackedTurnAboutZ(0.0f);
    edgeb::Append(a.constants[0], PackedTurnAboutZ(0.0f));
    a.constants[1] = edgeb::F32s({0, 0, 0, 0, kShoulder, 0, 0, -kArm, 0});
    a.constants[2] = edgeb::F32s({1, 1, 1, 1, 1, 1, 1, 1, 1});
    for (int half = 0; half < 2; ++half) {
        edgeb::FrameSet f;
        f.firstFrame = uint16_t(30 * half);
        f.intraFrames = 29;
        f.initial[0] = PackedTurnAboutZ(half == 0 ? -kWave : kWave);
        f.maskBits.assign(29, false);
        f.finals[0] = PackedTurnAboutZ(half == 0 ? kWave : -kWave);
        a.frameSets.push_back(f);
    }
    return edgeb::Build(a);
}

// Leant forward about x so that the object's front, the face the camera
// sees, turns to the sun as the ramp does.
constexpr float kLean = 0.785398f;
constexpr float kCharacterPlace[3] = {125.6f, 128.0f, kCameraHeight - 8.0f};
void LeanToTheSun(ObjectFileLayout& object) {
    const float lean = kLean;
    object.rotation[1][1] = object.rotation[2][2] = std::cos(lean);
    object.rotation[1][2] = std::sin(lean);
    object.rotation[2][1] = -std::sin(lean);
}

// The visual file of a geometry of one box between the corners, one
// element of material 0.
Bytes BoxGeometryFile(const char* name, const float (&lo)[3], const float (&hi)[3]) {
    geob::GeometryLayout g;
    geob::ElementLayout e;
    e.material = 0;
    e.name = name;
    std::vector<std::array<int, 4>> faces;
    std::vector<uint8_t> slots;
    AppendBox(g, e, faces, lo, hi, 0, slots);
    g.elements = {e};
    BakeQuadFaces(g, e, faces);
    return geob::VisualFile(geob::Build(g));
}

// Posts in a row left of the cube, high in the view, each an object with a
// visual component of the one post geometry and material list: the
// visible set batches them into one instanced draw.
void AddPosts(DemoData& d, WorldFileLayout& world) {
    ContainerBuilder& c = d.World();
    const float lo[3] = {-0.15f, -0.6f, -0.15f}, hi[3] = {0.15f, 0.6f, 0.15f};
    c.Add(key::kPostGeometry, "post.geo", BoxGeometryFile("post", lo, hi));
    c.Add(key::kPostMaterial, "post.mat", CubeMaterial(key::kRampTexture, 0, {0.7f, 0.8f, 1.0f}));
    c.Add(key::kPostMaterialList, "post.mtl", MaterialList(key::kPostMaterial));
    for (uint32_t i = 0; i < key::kPostCount; ++i) {
        typesb::VisualComponentLayout visual;
        visual.geometryKey = key::kPostGeometry;
        visual.listKey = key::kPostMaterialList;
        const std::string name = "post" + std::to_string(i);
        c.Add(key::kFirstPostVisual + i, name + ".vii", typesb::VisualComponentFile(visual));
        ObjectFileLayout object;
        // Left of the cube as the camera sees it (the view's x runs along -x).
        object.position[0] = 129.8f + 0.7f * float(i);
        object.position[1] = 126.3f;
        object.position[2] = kCameraHeight - 8.0f;
        LeanToTheSun(object);
        object.components = {{key::kFirstPostVisual + i, 3}};
        object.storedComponentCount = 1;
        AddObject(d, key::kFirstPostObject + i, object, name);
        world.objects.push_back({key::kFirstPostObject + i, 0});
    }
}

// A skinned character right of the cube: a box body with an arm raised
// that waves in the view's plane. Its events component loops a list whose kind-17
// event plays the wave on the skeleton; the wave's pose is evaluated from
// its animation data and the skin deforms the arm by it.
// The sound core's mix, read when the output opens (so in the common
// container): group 0 the top, heard by microphone 0; the tone plays in
// group 1 (-300) and the music in group 2 (-200), both under it. The
// tone's descriptor takes it down by 3 dB more, the music's plays it as it
// is. Each descriptor plays its one file (mode 7). Group 7 (-300), also
// under group 0, sends to group insert 0, whose echo (bus 0's block)
// repeats every 250 ms at half the level. Its flat fade factor curve makes
// every bus transition that no snapshot leads take one tick, whatever the
// frame rate: the echo is whole from the first frame.
void AddSoundMix(DemoData& d, ContainerBuilder& c) {
    namespace sdb = qeltest::sounddata;
    sdb::GroupSetEffects effects{0.01f, 0.25f, 0.5f};
    effects.curves[2] = key::kSceneMixFactorCurve;
    d.common.Add(key::kSceneMixFactorCurve, "scene-factor.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, 1, 1, 1)));
    d.common.Add(key::kSceneMix, "scene.gst",
                 sdb::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0},
                                    {1, 1, 0, -300, {}, 0},
                                    {2, 2, 0, -200, {}, 0},
                                    {3, 7, 0, -300, {{0, sdb::SendRecord{}}}, 0}},
                                   4, 128, effects));
    d.common.Add(key::kMicroConfig, "micro.mic", sdb::MicroSetFile({{0, 0, 0, 0}}, 1));
    sdb::DescriptorLayout tone;
    tone.files = {{key::kCharacterTone, 1}};
    tone.volume = -300;
    tone.group = 1;
    c.Add(key::kToneDescriptor, "tone.snd", sdb::Descriptor(tone));
    sdb::DescriptorLayout music;
    music.files = {{key::kCharacterMusic, 2}};
    music.group = 2;
    c.Add(key::kMusicDescriptor, "music.snd", sdb::Descriptor(music));
}

// The output-bus demo: snapshots A and B (priority 150 each) define group
// 9 under group 0 with send 1 and offer an echo to bus 1; A fades in along
// a flat 0 dB curve for a million seconds with a flat fade factor of 0.25,
// B has no curves (factor 1). Weighed 0.2 and 0.8, the bus echoes every
// 300 ms at 0.6 of the level before. A track that does not loop starts A,
// then B, and two steps later the tone's descriptor, which sends through
// its slot 1; its last event, without a sound, ends the tone.
void AddBusDemo(ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    c.Add(key::kBusFadeInCurve, "bus-fade-in.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -10, 0, 1, 1)));
    c.Add(key::kBusFactorCurve, "bus-factor.crv",
          qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, 1, demo::kBusFadeA, demo::kBusFadeA)));
    for (uint32_t i = 0; i < 2; ++i) {
        sdb::GroupSetEffects effects{0.0f, demo::kBusEchoDelay[i], demo::kBusEchoFeedback[i]};
        effects.echoBus = 1;
        if (i == 0) {
            effects.curves[0] = key::kBusFadeInCurve;
            effects.curves[2] = key::kBusFactorCurve;
            effects.fadeInTime = 1e6f;
        }
        c.Add(key::kBusSnapshots[i], i == 0 ? "bus-a.gst" : "bus-b.gst",
              sdb::GroupSetFile({{0, 9, 0, 0, {{1, sdb::SendRecord{}}}, 0}}, 1, 150, effects));
    }
    c.Add(key::kBusTone, "bus-tone.wav", wav::PcmFile(wav::Tone(demo::kBusToneHz, 48000, 4800, demo::kBusToneLevel), 1, 48000));
    sdb::DescriptorLayout tone;
    tone.files = {{key::kBusTone, 1}};
    tone.group = 9;
    tone.slots = {{1, sdb::SendRecord{}}};
    c.Add(key::kBusToneDescriptor, "bus-tone.snd", sdb::Descriptor(tone));
    auto play = [](uint32_t k, uint32_t kind) { return [=](anib::ResourceBuilder& b) { b.U32(k).U32(kind); }; };
    anib::TrackLayout t;
    t.kind = 10;
    t.flags = 0x0100;
    t.events = {anib::KindEvent(false, 0, 0, play(key::kBusSnapshots[0], 5)),
                anib::KindEvent(false, 0, 2, play(key::kBusSnapshots[1], 5)),
                anib::KindEvent(false, 0, 40, play(key::kBusToneDescriptor, 3)),
                anib::KindEvent(false, 0, 0, play(0, 3))};
    list.tracks.push_back(t);
}

// Two tracks that do not loop start the sequence container as the list
// begins, in one frame; the category refuses the second play's
// descriptor. (A second start one event later came after the first play
// had ended when the first frames were slow, and was rightly admitted.)
// Its intro waits 1.5 s (after the echo's repeats). The event that would
// stop it comes an hour later.
void AddSequenceDemo(DemoData& d, ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    const double frequencies[3] = {1800, 2400, 3000};
    sdb::DescriptorLayout sequence;
    sequence.playMode = 5;
    for (uint32_t i = 0; i < 3; ++i) {
        c.Add(key::kFirstSequenceTone + i, "sequence.wav",
              wav::PcmFile(wav::Tone(frequencies[i], 48000, 4800, 0.4), 1, 48000));
        sequence.files.push_back({key::kFirstSequenceTone + i, 1});
    }
    sequence.files[0].delay = 1.5f;
    sequence.loopBegin = 1;
    sequence.loopEnd = 1;
    sequence.loopCount = 1;
    sequence.limitation = 5;
    sequence.category = 0x51;
    c.Add(key::kSequenceDescriptor, "sequence.snd", sdb::Descriptor(sequence));
    c.Add(key::kSequenceContainer, "sequence.ctn", sdb::ContainerFile(2, {{key::kSequenceDescriptor, 3}}, 1, {0}));
    d.common.Add(key::kSwitchVariables, "demo.swv", sdb::SwitchFile({{1, 1, {0, 1}}}));
    d.common.Add(key::kCategoryTree, "demo.cat", sdb::CategoryTreeFile({{0x51, 1, 0, {4, 4, 0}, {}}}));
    auto play = [](anib::ResourceBuilder& b) { b.U32(key::kSequenceContainer).U32(7); };
    for (int start = 0; start < 2; ++start) {
        anib::TrackLayout t;
        t.kind = 10;
        t.flags = 0x0100;
        t.events.push_back(anib::KindEvent(false, 0, 60000, play));
        t.events.push_back(anib::KindEvent(false, 0, 0, [](anib::ResourceBuilder& b) { b.U32(0).U32(7); }));
        list.tracks.push_back(t);
    }
}

// A track that does not loop: it starts the descriptor once, `length`
// into the list.
anib::TrackLayout OnceSoundTrack(uint32_t descriptor, uint16_t length) {
    anib::TrackLayout t;
    t.kind = 10;
    t.flags = 0x0100;
    t.events = {anib::KindEvent(false, 0, length, [=](anib::ResourceBuilder& b) { b.U32(descriptor).U32(3); }),
                anib::KindEvent(false, 0, 0, [](anib::ResourceBuilder& b) { b.U32(0).U32(3); })};
    return t;
}

// The curve modifiers' demo: a track that does not loop plays, once, a
// tone in the top group whose type-8 modifier takes its level from the
// distance to the microphone and whose type-9 modifier multiplies its
// pitch; the event attaches it to the character only after its start.
void AddCurveModifierDemo(ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    constexpr uint32_t kDescriptor = 0x0B002401, kTone = 0x0B002402, kDistanceCurve = 0x0B002403,
                       kPitchCurve = 0x0B002404;
    c.Add(kTone, "curve-tone.wav", wav::PcmFile(wav::Tone(demo::kCurveToneHz, 48000, 48000, 0.5), 1, 48000));
    c.Add(kDistanceCurve, "curve-distance.crv",
          qeltest::CurveResource(qeltest::LinearStoredCurve(0, float(demo::kCurveToneFar), float(demo::kCurveToneFarDb), 0,
                                                            1, 0)));
    c.Add(kPitchCurve, "curve-pitch.crv",
          qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, float(demo::kCurveTonePitch), 1, 1)));
    constexpr uint32_t kStartOnStart = 0x10000, kClamp = 0x800000;
    sdb::DescriptorLayout tone;
    tone.files = {{kTone, 1}};
    tone.group = 0;
    tone.modifiers = {sdb::CurveModifierRecord(8, 51 | 0x100 | kStartOnStart | kClamp, kDistanceCurve),
                      sdb::CurveModifierRecord(9, 1 | 0x200 | kStartOnStart | kClamp, kPitchCurve)};
    c.Add(kDescriptor, "curve-tone.snd", sdb::Descriptor(tone));
    list.tracks.push_back(OnceSoundTrack(kDescriptor, 40));
}

// Resident mono tones at 48 kHz under consecutive keys, each an entry of
// the descriptor.
void AddToneEntries(ContainerBuilder& c, qeltest::sounddata::DescriptorLayout& l, uint32_t firstKey, const char* name,
                    const double* hz, uint32_t count, uint32_t frames, double level) {
    for (uint32_t i = 0; i < count; ++i) {
        c.Add(firstKey + i, name, wav::PcmFile(wav::Tone(hz[i], 48000, frames, level), 1, 48000));
        l.files.push_back({firstKey + i, 1});
    }
}

// A track that does not loop starts the streamed sequence as the list
// begins (an event before it would stop it each time the list comes round):
// 9000, 9600 and 10200 Hz, 0.5 s each at 0.4 of full scale, one streamed
// child playing them back to back but for a blank entry of
// demo::kStreamedSequenceBlankSeconds before the last; beside it a second
// sequence of three resident tones (demo::kResidentSequenceToneHz), back to
// back.
void AddStreamedSequenceDemo(DemoData& d, ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    sdb::DescriptorLayout sequence;
    sequence.playMode = 2;
    for (uint32_t i = 0; i < 3; ++i) {
        d.common.Add(key::kFirstStreamedTone + i, "streamed-sequence.wav",
                     wav::PcmFile(wav::Tone(9000.0 + 600.0 * i, 48000, 24000, 0.4), 1, 48000));
        if (i == 2) sequence.files.push_back({0, 1, demo::kStreamedSequenceBlankSeconds});
        sequence.files.push_back({key::kFirstStreamedTone + i, 2});
    }
    c.Add(key::kStreamedSequence, "streamed-sequence.snd", sdb::Descriptor(sequence));
    list.tracks.push_back(OnceSoundTrack(key::kStreamedSequence, 60000));
    // Resident entries: the child is the first entry's resident voice,
    // which plays the lists as the streamed one does.
    sdb::DescriptorLayout resident;
    resident.playMode = 2;
    AddToneEntries(c, resident, key::kFirstResidentSequenceTone, "resident-sequence.wav", demo::kResidentSequenceToneHz, 3,
                   24000, 0.4);
    c.Add(key::kResidentSequence, "resident-sequence.snd", sdb::Descriptor(resident));
    list.tracks.push_back(OnceSoundTrack(key::kResidentSequence, 60000));
}

// A track that does not loop starts the random cross-fade as the list
// begins: entry 0 (the intro, 11400 Hz, 3 s after) and entry 1 (the loop region,
// played once, 12600 Hz), 3 s each at 0.3 of full scale, handed over in
// 1 s along a straight curve from 0 to -30 dB.
void AddCrossFadeDemo(ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    sdb::DescriptorLayout fade;
    fade.playMode = 9;
    AddToneEntries(c, fade, key::kFirstCrossFadeTone, "cross-fade.wav", demo::kCrossFadeToneHz, 2, demo::kCrossFadeEntryFrames,
                   demo::kCrossFadeLevel);
    // Entry 0 waits 3 s: started during the world's load, it would play
    // out before the sound system's first tick.
    fade.files[0].delay = 3.0f;
    fade.loopBegin = 1;
    fade.loopEnd = 1;
    fade.loopCount = 1;
    fade.crossFade = 1.0f;
    fade.crossFadeCurve = key::kCrossFadeCurve;
    c.Add(key::kCrossFadeCurve, "cross-fade.crv",
          CurveResource(LinearStoredCurve(0, 1, demo::kCrossFadeFloorDb, 0, 1, 0)));
    c.Add(key::kCrossFadeDescriptor, "cross-fade.snd", sdb::Descriptor(fade));
    list.tracks.push_back(OnceSoundTrack(key::kCrossFadeDescriptor, 60000));
}

// A track that does not loop starts the beat sequence as the list begins:
// its table's rows name bars 0, 1 and 2, the beat loop is row 1, played
// once more.
void AddBeatSequenceDemo(ContainerBuilder& c, anib::TrackListLayout& list) {
    namespace sdb = qeltest::sounddata;
    sdb::DescriptorLayout beats;
    beats.playMode = 8;
    AddToneEntries(c, beats, key::kFirstBeatBar, "beat-bar.wav", demo::kBeatToneHz, 3, demo::kBeatBarFrames,
                   demo::kBeatLevel);
    for (uint32_t i = 0; i < 3; ++i) beats.beats.push_back({key::kFirstBeatBar + i});
    beats.beatLoopBegin = 1;
    beats.beatLoopEnd = 1;
    beats.beatLoopCount = 1;
    c.Add(key::kBeatSequence, "beat-sequence.snd", sdb::Descriptor(beats));
    list.tracks.push_back(OnceSoundTrack(key::kBeatSequence, 60000));
}

void AddCharacter(DemoData& d, WorldFileLayout& world) {
    ContainerBuilder& c = d.World();
    SkeletonLayout skeleton;
    skeleton.version = 13;
    const float places[3] = {0.0f, kShoulder, -kArm};
    for (uint32_t i = 0; i < 3; ++i) {
        SkeletonBone bone;
        bone.objectKey = key::kFirstCharacterBone + i;
        bone.channel = uint16_t(i);
        bone.nameKey = 0x201 + i;
        bone.name = i == 0 ? "body" : i == 1 ? "arm" : "hand";
        if (i > 0) bone.parent = i - 1;
        bone.position[1] = places[i];
        skeleton.bones.push_back(bone);
        AddObject(d, bone.objectKey, ObjectFileLayout{}, "characterbone" + std::to_string(i));
    }
    edgeb::Skeleton edge;
    for (float y : places) edge.joints.push_back({0, 0, 0, 1, 0, y, 0, 0, 1, 1, 1, 1});
    edge.hashes = {0x201, 0x202, 0x203};
    skeleton.extra = edgeb::BuildSkeleton(edge);
    c.Add(key::kCharacterSkeletonData, "character.skd", SkeletonDataFile(skeleton));
    c.Add(key::kCharacterSkeleton, "character.skl", SkeletonComponentFile(key::kCharacterSkeletonData, 0));

    // The wave list: its root track (bone 0) keeps the list's time over two
    // seconds and loops; the animation data carries the pose.
    anib::TrackLayout root;
    root.kind = 2;  // positions, without values
    root.bone = 0;
    root.flags = 0x0100 | 0x0200;
    root.events = {anib::KindEvent(false, 0x0800, 40, [](anib::ResourceBuilder&) {}),
                   anib::KindEvent(false, 0x0800, 0, [](anib::ResourceBuilder&) {})};
    anib::TrackListLayout wave;
    wave.tracks = {root};
    wave.edge = WaveAnimation();
    c.Add(key::kCharacterWave, "wave.ani", anib::TrackListFile(wave));

    // The cycle: one looping kind-17 track on the owner, its event playing
    // the wave for its two seconds, then an event without value.
    anib::SubAnimLayout play;
    play.length = 40;
    play.key = key::kCharacterWave;
    play.span = 40;
    play.start = 0;
    anib::SubAnimLayout last;
    last.flags = 0x0002;
    last.length = 0;
    anib::TrackLayout cycle;
    cycle.kind = 17;
    cycle.flags = 0x0100 | 0x0200;
    cycle.events = {anib::SubAnimEvent(play, 29), anib::SubAnimEvent(last, 29)};
    // Its sound track: kind-10 events sounding the tone's descriptor (play
    // parameter 3: a descriptor, whose file is resident wave data) and,
    // passing the tone's empty event in the same step, the music's (its
    // file streamed); the tone plays on. A last event without a sound ends
    // the cycle.
    anib::TrackLayout sound;
    sound.kind = 10;
    sound.flags = 0x0100 | 0x0200;
    sound.events = {anib::KindEvent(false, 0, 0, [](anib::ResourceBuilder& b) { b.U32(key::kToneDescriptor).U32(3); }),
                    anib::KindEvent(false, 0, 40, [](anib::ResourceBuilder& b) { b.U32(key::kMusicDescriptor).U32(3); }),
                    anib::KindEvent(false, 0, 0, [](anib::ResourceBuilder& b) { b.U32(0).U32(2); })};
    c.Add(key::kCharacterTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, 2 * 48000, 0.5), 1, 48000));
    // Streamed, so read after the world's container has closed: it lives
    // in the common container, which stays open.
    d.common.Add(key::kCharacterMusic, "music.wav",
          wav::Riff({wav::Fmt(0x3156, 2, 48000),
                     wav::Chunk("data", vorbis::Layout({vorbis::EncodeMono(wav::Tone(300, 48000, 2 * 48000, 0.3), 48000),
                                                        vorbis::EncodeMono(wav::Tone(700, 48000, 2 * 48000, 0.3), 48000)},
                                                       4096))}));
    AddSoundMix(d, c);
    // A third track, which does not loop, starts the echo demo's
    // descriptor (kind 3) once; its last event, without a sound, ends it.
    anib::TrackLayout echo;
    echo.kind = 10;
    echo.flags = 0x0100;
    echo.events = {anib::KindEvent(false, 0, 40, [](anib::ResourceBuilder& b) { b.U32(key::kEchoDescriptor).U32(3); }),
                   anib::KindEvent(false, 0, 0, [](anib::ResourceBuilder& b) { b.U32(0).U32(3); })};
    c.Add(key::kEchoDescriptor, "echo.snd",
          qeltest::sounddata::OneFileDescriptor(key::kEchoTone, 1, -600, 7, true));
    c.Add(key::kEchoTone, "echo-tone.wav", wav::PcmFile(wav::Tone(440, 48000, 4800, 0.5), 1, 48000));
    anib::TrackListLayout cycleList;
    cycleList.tracks = {cycle, sound, echo};
    AddSequenceDemo(d, c, cycleList);
    AddBusDemo(c, cycleList);
    AddCurveModifierDemo(c, cycleList);
    AddStreamedSequenceDemo(d, c, cycleList);
    AddCrossFadeDemo(c, cycleList);
    AddBeatSequenceDemo(c, cycleList);
    // A bank track (kind 15): each cycle plays entry 0 of the character's
    // first bank, then stops it; each event runs once.
    {
        anib::TrackLayout bank;
        bank.kind = 15;
        bank.flags = 0x0100 | 0x0200;
        const uint16_t playFrames = uint16_t(demo::kEventBankPlayFor / cycleList.frameDelay + 0.5f);
        auto op = [](uint16_t operation) {
            return [=](anib::ResourceBuilder& b) { b.U16(operation).U16(0).U32(0); };
        };
        bank.events = {anib::KindEvent(false, 0x0008, playFrames, op(1)),
                       anib::KindEvent(false, 0x0008, uint16_t(40 - playFrames), op(2)),
                       anib::KindEvent(false, 0x0008, 0, op(0))};
        cycleList.tracks.push_back(bank);
        c.Add(key::kCharacterBankTone, "character-bank.wav",
              wav::PcmFile(wav::Tone(demo::kEventBankToneHz, 48000, 20 * 48000, 0.5), 1, 48000));
        c.Add(key::kCharacterBank, "character.skm",
              soundbank::BankFile(9, 9, 0, key::kCharacterBankTone, 1, soundbank::Plain(0)));
    }
    c.Add(key::kCharacterCycle, "cycle.ani", anib::TrackListFile(cycleList));
    typesb::EventsLayout events;
    events.trackListKey = key::kCharacterCycle;
    events.objects = {key::kCharacterObject};  // slot 0, the track's: the character itself
    c.Add(key::kCharacterEvents, "character.eve", typesb::EventsFile(events));

    c.Add(key::kCharacterGeometry, "character.geo", CharacterGeometry());
    c.Add(key::kCharacterMaterial, "character.mat", CubeMaterial(key::kRampTexture, 0, {1.0f, 0.6f, 0.5f}));
    c.Add(key::kCharacterMaterialList, "character.mtl", MaterialList(key::kCharacterMaterial));
    typesb::VisualComponentLayout visual;
    visual.geometryKey = key::kCharacterGeometry;
    visual.listKey = key::kCharacterMaterialList;
    c.Add(key::kCharacterVisual, "character.vii", typesb::VisualComponentFile(visual));

    ObjectFileLayout object;
    // Right of the cube as the camera sees it (the view's x runs along -x).
    std::copy(std::begin(kCharacterPlace), std::end(kCharacterPlace), object.position);
    LeanToTheSun(object);
    // It plays whatever sector its visual is filed in (flag 0x20000).
    object.flags |= 0x20000;
    object.components = {{key::kCharacterVisual, 3}, {key::kCharacterSkeleton, 6}, {key::kCharacterEvents, 13}};
    object.storedComponentCount = 3;
    {
        ResourceBuilder list;
        list.U32(0).Ref(key::kCharacterMusic, 0, 2);
        for (int i = 0; i < 32; ++i) list.U32(0);
        c.Add(key::kPrefetchList, "character.sbl", list.Build());
        ResourceBuilder area;
        area.U32(0x5).U16(1).U16(57).U32(key::kPrefetchList).U8(1).U32(100).F32(1.0e6f).F32(0.0f);
        c.Add(key::kPrefetchArea, "character.sdp", area.Build());
        object.components.push_back({key::kPrefetchArea, 57});
        ++object.storedComponentCount;
    }
    object.components.push_back({key::kCharacterBank, 22});
    ++object.storedComponentCount;
    AddObject(d, key::kCharacterObject, object, "character");
    world.objects.push_back({key::kCharacterObject, 0});
}

// A flat board of the layout's size facing the camera (+z), its texture's
// top row at the screen's top and its left column at the screen's left
// (the camera's x runs along -x, its screen-down along +y).
Bytes BoardGeometry(const DemoScreenTexture& t) {
    const float w = 0.5f * t.width, h = 0.5f * t.height;
    return QuadGeometry({-w, -h, 0, w, -h, 0, w, h, 0, -w, h, 0}, {0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, "board");
}

// The board's texture is the one the table's second screen player draws
// its movie into; until it first does, the texture's own grey columns show.
void AddUiBoard(DemoData& d, WorldFileLayout& world) {
    const DemoScreenTexture t = DemoScreenTextureLayout();
    ContainerBuilder& c = d.World();
    d.common.Add(key::kUiBoardMovie, "board.swf", ResourceBuilder().Raw(DemoScreenTextureMovie()).Build());
    d.common.Add(key::kUiBoardImages, "board.img", demotex::ColumnsImages(t.texelsBefore[0], t.texelsBefore[1]));
    c.Add(key::kUiBoardTexture, "board.tex", demotex::ImageTexture(key::kUiBoardImages, 0, 1));
    c.Add(key::kUiBoardMaterial, "board.mat", CubeMaterial(key::kUiBoardTexture, 0));
    c.Add(key::kUiBoardMaterialList, "board.mtl", MaterialList(key::kUiBoardMaterial));
    c.Add(key::kUiBoardGeometry, "board.geo", BoardGeometry(t));
    AddVisualObject(d, world, key::kUiBoardObject, key::kUiBoardVisual, key::kUiBoardGeometry,
                    key::kUiBoardMaterialList, {t.position[0], t.position[1], t.position[2]}, "board");
}

// The font's page and the script that shows the caption with it: the font
// list as a key operand, resolved to the loaded list when the code links.
void AddUiMovies(DemoData& d, WorldFileLayout& world) {
    d.common.Add(key::kUiMenuMovie, "menu.swf", ResourceBuilder().Raw(DemoMenuMovie()).Build());
    {
        const DemoMenu menu = DemoMenuLayout();
        const std::string note = "note=" + menu.noteText + "\n";
        d.common.Add(menu.noteKey, "note.txt", ResourceBuilder().Raw(std::vector<uint8_t>(note.begin(), note.end())).Build());
    }
    d.common.Add(key::kUiPanelMovie, "panel.swf", ResourceBuilder().Raw(DemoPanelMovie()).Build());
    d.common.Add(DemoPanelLayout().markKey, "panelmark.swf", ResourceBuilder().Raw(DemoPanelMarkMovie()).Build());
    d.World().Add(key::kUiPanel, "panel.vsk", DemoUiPanel(key::kUiPanelMovie));
    const DemoPanel panel = DemoPanelLayout();
    ObjectFileLayout object;
    std::copy(std::begin(panel.position), std::end(panel.position), object.position);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) object.rotation[i][k] = panel.rotation[i][k];
    object.components = {{key::kUiPanel, 56}};
    AddWorldObject(d, world, key::kUiPanelObject, object, "uipanel");
    d.common.Add(key::kUiKeyMap, "ui.keymap", DemoUiKeyMap({{"demo", key::kUiFont}}));
    d.common.Add(key::kUiFont, "demo.vfont", DemoUiFont(key::kUiFontPage));
    d.common.Add(key::kUiFontPage, "uifont.tex", demotex::FontTexture(key::kFontImages, 0));
    d.World().Add(key::kUiTable, "menu.vsk",
                  DemoUiTable(key::kUiMenuMovie, key::kUiPanelMovie, key::kUiBoardMovie, key::kUiBoardTexture));
    AddUiBoard(d, world);
}

void AddCaption(DemoData& d) {
    ContainerBuilder& c = d.World();
    d.common.Add(key::kFontImages, "font.img", demotex::FontImages());  // read once the world container closed
    c.Add(key::kFontLetters, "font.fnt", demotex::FontLetters());
    c.Add(key::kFontTexture, "font.tex", demotex::FontTexture(key::kFontImages, key::kFontLetters));
    c.Add(key::kFontMaterial, "font.mat", CubeMaterial(key::kFontTexture, 0));
    c.Add(key::kFontMaterialList, "font.mtl", MaterialList(key::kFontMaterial));
    constexpr uint32_t kMaterialSet = 6060, kDisplay = 6070;
    const DemoCaption caption = DemoCaptionText();
    script::Code code;
    code.GlobalVar(0, 4).Op1(script::vt::ObjectRef, key::kFontMaterialList).Op(kMaterialSet).Op(script::kw::Affect4);
    // A negative time never runs out.
    code.GlobalVar(4, 4).Text(caption.text).Vec(caption.x, caption.y, 0).Float(-1).Op(kDisplay);
    code.Op(script::kw::Affect4);
    code.Label("frame").Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "frame");
    for (const auto& part : script::MainScript(key::kCaptionScript, key::kCaptionScriptParts, "caption",
                                               script::NamedInts({"pages", "slot"}), code))
        c.Add(part.key, part.name, part.bytes);
}

// A stage of one life, its colour at every key and square sprites of the
// size; flag 0x1 blends its colour into the next stage's.
parb::StageLayout PlainStage(float life, uint32_t colour, float size, uint16_t flags = 0) {
    parb::StageLayout st;
    st.flags = flags;
    st.lifeMin = st.lifeMax = life;
    st.keysA.fill(colour);
    st.keysB = st.keysA;
    st.sizeMinX = st.sizeMaxX = st.sizeMinY = st.sizeMaxY = size;
    return st;
}

// The fountain's generator: an upward cone of round sprites (swirl mode:
// along the object's z, spreading outward, under gravity) in two stages,
// pale cyan fading to cyan, then cyan: a colour nothing else of the
// scene shows.
Bytes FountainGenerator() {
    const DemoFountain f = DemoFountainSetup();
    parb::GeneratorLayout g;
    g.maxPart = 300;
    g.rate = 120;
    g.box = {-3, -3, -1, 3, 3, 3, 0, 0, 0};
    g.shapeCode = 7;  // a circle in the x-y plane
    g.shape = {0.05f, 0, 0, 0};
    g.dirMode = 14;
    g.swirlSpeeds = {f.upSpeed, 0.3f, f.outSpeed, 0.3f, 0, 0};
    g.gravity = f.gravity;
    g.orientation = 0;  // facing the camera
    // A floor at the fountain's foot (constraint slot 0, type 5, its plane
    // following the object's height): the falling drops bounce at half
    // their speed instead of sinking below it.
    g.flags |= 0x1000000;
    g.constraintTypes[0] = 5;
    g.constraintParams[0][1] = 0.5f;
    const uint32_t followHeight = 1;
    std::memcpy(&g.constraintParams[0][2], &followHeight, 4);
    // The global zones of the fountain's group (slot 1, type 8): the pull
    // zone beside it draws the drops aside at its strength.
    const DemoFountainZone z = DemoFountainZoneSetup();
    g.flags |= 0x2000000;
    g.constraintTypes[1] = 8;
    const uint32_t include = z.mask, exclude = 0;
    std::memcpy(&g.constraintParams[1][0], &include, 4);
    std::memcpy(&g.constraintParams[1][1], &exclude, 4);
    g.constraintParams[1][2] = 1.0f;
    std::memcpy(&g.constraintParams[1][3], &z.group, 4);
    g.stages = {PlainStage(0.8f, f.firstColour, f.size, 0x1), PlainStage(0.8f, f.secondColour, f.size)};
    return parb::Resource(g);
}

// The particle component of version 53: its sub-systems (each block of
// version 6: flags, id, local transform, the seven settings, no ray-cast
// object, the generator's key), then the draw mode and mask, the colour
// and the size. Its short header gives the component id 0.
struct SubSystemSlot {
    uint8_t id;
    uint32_t generator;
};
Bytes ParticleComponent(const std::vector<SubSystemSlot>& slots) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 10, 53, 0xD);
    b.U32(uint32_t(slots.size()));
    for (const SubSystemSlot& s : slots) {
        b.U32(1);
        b.U32(6).U32(0x107).U8(s.id);
        for (int m = 0; m < 2; ++m)
            for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
        b.F32(0).F32(0).F32(0).U32(0);
        for (int i = 0; i < 7; ++i) b.U32(0);
        b.U32(0).U32(s.generator);
    }
    b.U8(3).U32(0).U32(0xFFFFFFFFu).F32(1.0f);
    return b.Build();
}
Bytes ParticleComponent(uint32_t generator) { return ParticleComponent({{1, generator}}); }

// An object standing at the position with one particle component and its
// generator.
void AddParticleObject(DemoData& d, WorldFileLayout& world, const uint32_t (&keys)[3], const std::string& name,
                       const float (&position)[3], Bytes generator) {
    d.World().Add(keys[2], name + ".gen", std::move(generator));
    d.World().Add(keys[1], name + ".par", ParticleComponent(keys[2]));
    ObjectFileLayout object;
    std::copy(std::begin(position), std::end(position), object.position);
    object.components = {{keys[1], 10}};
    object.storedComponentCount = 1;
    AddObject(d, keys[0], object, name);
    world.objects.push_back({keys[0], 0});
}

void AddFountain(DemoData& d, WorldFileLayout& world) {
    // The zone's object comes first, so that it publishes before the
    // fountain reads the table in each frame.
    const DemoFountainZone z = DemoFountainZoneSetup();
    physb::GznLayout zone;
    zone.kind = 0;
    zone.value1 = z.radius;
    zone.mask = z.mask;
    zone.slot = z.group;
    for (float& o : zone.offset) o = 0.0f;
    zone.strengthFlags = 1;  // the flag the force selection matches; no drift between equal bounds
    zone.strengthParam = 0;  // pull
    zone.smoothing = 1000.0f;
    zone.strengthMin = zone.strengthMax = z.strength;
    d.World().Add(key::kFountainZone, "fountainzone.gzn", physb::GznFile(zone));
    ObjectFileLayout object;
    std::copy(std::begin(z.centre), std::end(z.centre), object.position);
    object.components = {{key::kFountainZone, 36}};
    AddWorldObject(d, world, key::kFountainZoneObject, object, "fountainzone");
    AddParticleObject(d, world, {key::kFountainObject, key::kFountainParticles, key::kFountainGenerator}, "fountain",
                      DemoFountainSetup().position, FountainGenerator());
}

// A generator of particles born on a circle of the radius in the object's
// x-y plane and moving in swirl mode at the speeds (axial, radial,
// tangent, each with its spread).
parb::GeneratorLayout SwirlFromCircle(uint32_t maxPart, float rate, float radius, const std::array<float, 6>& speeds) {
    parb::GeneratorLayout g;
    g.maxPart = maxPart;
    g.rate = rate;
    g.shapeCode = 7;
    g.shape = {radius, 0, 0, 0};
    g.dirMode = 14;
    g.swirlSpeeds = speeds;
    return g;
}

// The sparks' generator: particles spiralling outward in the plane facing
// the camera, each drawing a trail of its last points (render mode 1).
Bytes SparksGenerator() {
    const DemoSparks k = DemoSparksSetup();
    parb::GeneratorLayout g = SwirlFromCircle(24, 12, 0.05f, {0, 0, k.outSpeed, 0.1f, k.turnSpeed, 0.1f});
    g.box = {-2, -2, -1, 2, 2, 1, 0, 0, 0};
    g.renderMode = 1;
    g.trailNumOlds = 12;
    g.stages = {PlainStage(k.life, k.colour, k.width)};
    return parb::Resource(g);
}

// The riders' generator: sprites born on a ring about the trail's object
// that live in its space and follow it (flags 0x40 and 0x1000), so that
// they keep their place about it as it goes round and turns.
Bytes TrailRidersGenerator() {
    const DemoTrailRiders k = DemoTrailRidersSetup();
    parb::GeneratorLayout g = SwirlFromCircle(24, 16, k.radius, {k.riseSpeed, 0.02f, 0, 0, 0, 0});
    g.box = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0};
    g.flags |= 0x40 | 0x1000;
    g.stages = {PlainStage(k.life, k.colour, k.size)};
    return parb::Resource(g);
}

void AddSparks(DemoData& d, WorldFileLayout& world) {
    AddParticleObject(d, world, {key::kSparksObject, key::kSparksParticles, key::kSparksGenerator}, "sparks",
                      DemoSparksSetup().position, SparksGenerator());
}

// The soft puff's generator: camera-facing soft quads (flag 0x400000)
// drifting up and apart from a small circle.
Bytes SoftPuffGenerator() {
    const DemoSoftPuff k = DemoSoftPuffSetup();
    parb::GeneratorLayout g = SwirlFromCircle(30, 12, 0.04f, {k.riseSpeed, 0.05f, 0.08f, 0.04f, 0, 0});
    g.box = {-1, -1, -1, 1, 1, 2, 0, 0, 0};
    g.flags |= 0x400000;
    g.stages = {PlainStage(k.life, k.colour, k.size)};
    return parb::Resource(g);
}

void AddSoftPuff(DemoData& d, WorldFileLayout& world) {
    AddParticleObject(d, world, {key::kSoftPuffObject, key::kSoftPuffParticles, key::kSoftPuffGenerator}, "softpuff",
                      DemoSoftPuffSetup().position, SoftPuffGenerator());
}

// The cell-blended sprites' generator: flag 0x200000 with cell animation
// on, the generator's atlas texture, its stage's rectangle the first of
// eight cells across (fixed-cell mode, one frame: the particles keep it)
// and the next cell 0.125 on, which the atlas' columns of 8 texels fill
// with the second colour.
Bytes CellBlendGenerator() {
    const DemoCellBlend k = DemoCellBlendSetup();
    parb::GeneratorLayout g = SwirlFromCircle(20, 8, 0.1f, {k.riseSpeed, 0.05f, 0.1f, 0.05f, 0, 0});
    g.box = {-1, -1, -1, 1, 1, 2, 0, 0, 0};
    g.flags |= 0x200000;
    g.cellAnim = 1;
    g.cellFps = k.cellFps;
    g.texture = key::kCellBlendTexture;
    parb::StageLayout st = PlainStage(k.life, 0xFFFFFFFFu, k.size);
    st.uv = {1, 8, 1, 0, 0, 0, 0, 0, 0, 0};  // mode, cols, rows, col, row, last col, last row
    g.stages = {st};
    return parb::Resource(g);
}

void AddCellBlend(DemoData& d, WorldFileLayout& world) {
    const DemoCellBlend k = DemoCellBlendSetup();
    d.common.Add(key::kCellBlendImages, "cellblend.img", demotex::ColumnsImages(k.firstCell, k.secondCell, 8));
    d.World().Add(key::kCellBlendTexture, "cellblend.tex", demotex::ImageTexture(key::kCellBlendImages, 0, 1));
    AddParticleObject(d, world, {key::kCellBlendObject, key::kCellBlendParticles, key::kCellBlendGenerator},
                      "cellblend", k.position, CellBlendGenerator());
}

// The transfer's burst: red sprites born on a small circle and moving
// outward in the plane facing the camera. As each dies it is handed on
// (slot 0, on death) to sub-system 2 of the same component, which takes
// it over where it is, moving on at its speed, turning blue, and emits
// nothing of its own: what shows blue came through the transfer.
Bytes BurstGenerator() {
    const DemoTransfer k = DemoTransferSetup();
    parb::GeneratorLayout g = SwirlFromCircle(40, 60, 0.02f, {0, 0, k.outSpeed, 0.05f, 0, 0});
    g.flags |= 0x20;  // transfers on
    g.transferMode[0] = 9;
    g.transferModifier[0] = 0;
    g.transferElem[0] = k.takeOverId;
    g.stages = {PlainStage(k.burstLife, k.burstColour, k.size)};
    return parb::Resource(g);
}

// A particle taken over keeps its colour as its first stage's start: that
// stage blends it into the second's blue, which the second keeps.
Bytes TakeOverGenerator() {
    const DemoTransfer k = DemoTransferSetup();
    parb::GeneratorLayout g = SwirlFromCircle(60, 60, 0.02f, {0, 0, 0, 0, 0, 0});
    g.flags |= 0x8;   // only from what is handed over
    g.inTransfer = 1;  // adopted
    const float half = 0.5f * k.takeOverLife;
    g.stages = {PlainStage(half, k.takeOverColour, k.size, 0x1), PlainStage(half, k.takeOverColour, k.size)};
    return parb::Resource(g);
}

void AddTransfer(DemoData& d, WorldFileLayout& world) {
    const DemoTransfer k = DemoTransferSetup();
    d.World().Add(key::kBurstGenerator, "burst.gen", BurstGenerator());
    d.World().Add(key::kTakeOverGenerator, "takeover.gen", TakeOverGenerator());
    d.World().Add(key::kTransferParticles, "transfer.par",
                  ParticleComponent({{1, key::kBurstGenerator}, {k.takeOverId, key::kTakeOverGenerator}}));
    ObjectFileLayout object;
    std::copy(std::begin(k.position), std::end(k.position), object.position);
    object.components = {{key::kTransferParticles, 10}};
    object.storedComponentCount = 1;
    AddObject(d, key::kTransferObject, object, "transfer");
    world.objects.push_back({key::kTransferObject, 0});
}

// The cloud's particle component of version 49: its generator inline
// (violet sprites born still in a sphere, one stage), then the script that
// sets its particle maximum to 0.
Bytes CloudParticles() {
    const DemoParticleCloud k = DemoParticleCloudSetup();
    parc::InlineLayout g;
    g.version = 49;
    g.flags = 0;
    g.maxPart = 300;
    g.rate = 150;
    g.speedMin = g.speedMax = g.angle1 = g.angle2 = g.angleMin = g.angleMax = g.initMin = g.initMax = 0;
    g.radiusMin = 0;
    g.accMin = g.accMax = {0, 0, 0};
    g.emission = 5;  // a sphere
    g.visualMode = 3;
    g.drawKind = 0;
    g.simTime = 0;
    g.lifeTime = 0;
    g.emitterCount = 0;
    g.secondByte = 1;
    g.mask = 0;
    g.rotate = 0;
    g.pivotX = g.pivotY = 0;
    g.links = {0, 0, 0, 0};
    g.shape = {k.radius, 0, 0, 0, 0};
    g.recordTypes = {};
    parc::InlineStage st;
    st.a = 0;
    st.b = 0x1;
    st.c = st.d = 1.0f;
    st.keyA = st.keyB = k.colour;
    st.e = st.f = st.g = st.h = k.size;
    st.eight = {};
    st.axisA = st.axisB = 0;
    g.stages = {st};
    g.rayCast = 0;
    ResourceBuilder b;
    typesb::CommonHeader(b, 10, 49, 0xD);
    b.Raw(parc::Inline(g));
    return b.Build();
}

void AddParticleCloud(DemoData& d, WorldFileLayout& world) {
    const DemoParticleCloud k = DemoParticleCloudSetup();
    d.World().Add(key::kCloudParticles, "cloud.par", CloudParticles());
    script::ParticleChange change;
    change.objectKey = key::kCloudObject;
    change.maxParticles = 0;
    change.delay = k.delay;
    for (const auto& part : script::ParticleScript(key::kCloudScript, key::kCloudScriptParts, change))
        d.World().Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    std::copy(std::begin(k.position), std::end(k.position), object.position);
    object.components = {{key::kCloudParticles, 10}, {key::kCloudScript, 0}};
    AddWorldObject(d, world, key::kCloudObject, object, "cloud");
}

// A lit material of one flat colour and its list of one slot: the images,
// the texture, the material and the list by key, named after what uses them.
struct FlatMaterialKeys {
    uint32_t images, texture, material, list;
};
// A material list of one lit material over a texture of the images.
void AddTexturedMaterial(DemoData& d, const FlatMaterialKeys& k, const std::string& name, Bytes images) {
    ContainerBuilder& c = d.World();
    d.common.Add(k.images, name + ".img", std::move(images));
    c.Add(k.texture, name + ".tex", demotex::ImageTexture(k.images, 0, 1));
    c.Add(k.material, name + ".mat", CubeMaterial(k.texture, 0));
    c.Add(k.list, name + ".mtl", MaterialList(k.material));
}

void AddFlatMaterial(DemoData& d, const FlatMaterialKeys& k, const std::string& name, uint32_t colour) {
    AddTexturedMaterial(d, k, name, demotex::ColumnsImages(colour, colour));
}

// The mesh particles' generator (render mode 2): small boxes of one plain
// colour rising slowly from a point, each drawn as an instance of the box.
Bytes MeshBitsGenerator() {
    const DemoMeshBits m = DemoMeshBitsSetup();
    parb::GeneratorLayout g = SwirlFromCircle(12, 4, 0.3f, {m.riseSpeed, 0.05f, 0.1f, 0.05f, 0, 0});
    g.box = {-2, -2, -2, 2, 2, 2, 0, 0, 0};
    g.renderMode = 2;
    g.materialList = key::kMeshBitsMaterialList;
    g.instanceVisual = key::kMeshBitsGeometry;
    parb::StageLayout st = PlainStage(m.life, 0xFFFFFFFFu, 1.0f);
    st.sizeMinZ = st.sizeMaxZ = 1.0f;
    g.stages.push_back(st);
    return parb::Resource(g);
}

void AddMeshBits(DemoData& d, WorldFileLayout& world) {
    const DemoMeshBits m = DemoMeshBitsSetup();
    ContainerBuilder& c = d.World();
    const float lo[3] = {-m.half, -m.half, -m.half}, hi[3] = {m.half, m.half, m.half};
    AddFlatMaterial(d, {key::kMeshBitsImages, key::kMeshBitsTexture, key::kMeshBitsMaterial, key::kMeshBitsMaterialList},
                    "meshbits", m.colour);
    c.Add(key::kMeshBitsGeometry, "meshbits.geo", BoxGeometryFile("meshbit", lo, hi));
    AddParticleObject(d, world, {key::kMeshBitsObject, key::kMeshBitsParticles, key::kMeshBitsGenerator}, "meshbits",
                      m.position, MeshBitsGenerator());
}

// The stage sprites' generator (render mode 0 with a material list):
// camera-facing quads rising from a circle, their one stage drawn with
// the list's first material.
Bytes StageSpritesGenerator() {
    const DemoStageSprites k = DemoStageSpritesSetup();
    parb::GeneratorLayout g = SwirlFromCircle(40, 12, 0.1f, {k.riseSpeed, 0.05f, 0.15f, 0.05f, 0, 0});
    g.box = {-2, -2, -2, 2, 2, 2, 0, 0, 0};
    g.renderMode = 0;
    g.materialList = key::kStageSpritesMaterialList;
    g.stages.push_back(PlainStage(k.life, 0xFFFFFFFFu, k.size));
    return parb::Resource(g);
}

void AddStageSprites(DemoData& d, WorldFileLayout& world) {
    const DemoStageSprites k = DemoStageSpritesSetup();
    AddFlatMaterial(d,
                    {key::kStageSpritesImages, key::kStageSpritesTexture, key::kStageSpritesMaterial,
                     key::kStageSpritesMaterialList},
                    "stagesprites", k.colour);
    AddParticleObject(d, world,
                      {key::kStageSpritesObject, key::kStageSpritesParticles, key::kStageSpritesGenerator},
                      "stagesprites", k.position, StageSpritesGenerator());
}

// The sheet sprites' generator: render mode 4 with its cells moving at
// the cell rate from the first, drawn with its material list (the
// sheet's material); launched along the object's -y (dir mode 4) at the
// speed with a little spread, spinning. The stage's curves: the
// velocity's turn about z (slot 11, world axes), the sideways offset one
// way then back (slot 18), the spin's scale (16) and the size factors
// (5 and 6, one curve).
Bytes SheetSpritesGenerator() {
    const DemoSheetSprites k = DemoSheetSpritesSetup();
    parb::GeneratorLayout g;
    g.maxPart = 40;
    g.rate = 10;
    g.box = {-1, -1, -1, 1, 1, 1, 0, 0, 0};
    g.dirMode = 4;
    g.speedMin = 0.9f * k.speed, g.speedMax = 1.1f * k.speed;
    g.speedAngle1 = 0.25f;
    g.angleMin = 0.5f * k.spin, g.angleMax = k.spin;
    g.flags = 0x4;  // uniform size
    g.renderMode = 4;
    g.materialList = key::kSheetSpritesMaterialList;
    // A random start would be the generator's, redrawn at every birth for
    // every particle at once: from the first, each particle's cell shows
    // its age.
    g.cellAnim = 1;
    g.cellFps = k.cellFps;
    g.cellsX = k.cols, g.cellsY = k.rows;
    parb::StageLayout st = PlainStage(k.life, 0xFFFFFFFFu, k.size);
    st.curves[5] = st.curves[6] = key::kSheetSizeCurve;
    st.curves[11] = key::kSheetTurnCurve;
    st.curves[16] = key::kSheetSpinCurve;
    st.curves[18] = key::kSheetOffsetCurve;
    g.stages = {st};
    return parb::Resource(g);
}

void AddSheetSprites(DemoData& d, WorldFileLayout& world) {
    const DemoSheetSprites k = DemoSheetSpritesSetup();
    AddTexturedMaterial(d,
                        {key::kSheetSpritesImages, key::kSheetSpritesTexture, key::kSheetSpritesMaterial,
                         key::kSheetSpritesMaterialList},
                        "sheetsprites", demotex::CellSheetImages(k.cells, k.cols, k.rows));
    ContainerBuilder& c = d.World();
    c.Add(key::kSheetTurnCurve, "sheet-turn.crv", CurveResource(LinearStoredCurve(0, 1, 0, k.turn, 0, 1)));
    c.Add(key::kSheetOffsetCurve, "sheet-offset.crv",
          CurveResource(LinearStoredCurve(0, 1, -k.offset, k.offset, 1, 0)));
    c.Add(key::kSheetSpinCurve, "sheet-spin.crv",
          CurveResource(LinearStoredCurve(0, 1, k.spinScale[0], k.spinScale[1], 0, 1)));
    c.Add(key::kSheetSizeCurve, "sheet-size.crv", CurveResource(LinearStoredCurve(0, 1, k.grow[0], k.grow[1], 0, 1)));
    AddParticleObject(d, world,
                      {key::kSheetSpritesObject, key::kSheetSpritesParticles, key::kSheetSpritesGenerator},
                      "sheetsprites", k.position, SheetSpritesGenerator());
}

// The effect component of version 1 with a lightning block: no material
// list, kind 3, material 0, layer 3, the visual flags, the effect flags
// (on its object, which stands between the ends), then count, colour,
// flags, radius amplitude, width, its ends about the object and the
// cross-section's second axis, then the box (min, max, centre, 4 bytes).
Bytes LightningEffect() {
    const DemoLightning l = DemoLightningSetup();
    ResourceBuilder b;
    typesb::CommonHeader(b, 18, 1, 0xD);
    b.U32(0xFFFFFFFFu).U16(3).U16(0).U8(3).U32(0).U16(1);
    b.U32(15).U32(l.colour).U32(0).F32(l.amplitude).F32(l.width);
    for (const float* v : {l.from, l.to})
        for (int k = 0; k < 3; ++k) b.F32(v[k] - 0.5f * (l.from[k] + l.to[k]));
    b.F32(0).F32(0).F32(1);
    for (float f : {-2.f, -2.f, -2.f, 2.f, 2.f, 2.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0);
    return b.Build();
}

void AddLightning(DemoData& d, WorldFileLayout& world) {
    d.World().Add(key::kLightningEffect, "lightning.gfx", LightningEffect());
    const DemoLightning l = DemoLightningSetup();
    ObjectFileLayout object;
    for (int k = 0; k < 3; ++k) object.position[k] = 0.5f * (l.from[k] + l.to[k]);
    object.components = {{key::kLightningEffect, 18}};
    AddWorldObject(d, world, key::kLightningObject, object, "lightning");
}

// The trail component of version 10: kind 3 (profile extrusion), material
// 0, layer 3, no draw mask; the profile block (enabled, no preset, no
// friction or gravity, a short segment, normal and tangent, the frame
// rows, v tiling, following the object, normals given, a vertex a point)
// with a model of 40 profiles, 1 link and 2 points across the way the
// object goes; then the box and its material list.
Bytes TrailComponent() {
    const DemoTrail t = DemoTrailSetup();
    ResourceBuilder b;
    typesb::CommonHeader(b, 39, 10, 0xD);
    b.U32(3).U16(0).U8(3).U32(0);
    b.U32(1).U32(0);
    b.F32(0).F32(0).F32(0).F32(0).F32(0.03f);
    b.F32(0).F32(0).F32(1).F32(0).F32(1).F32(0).F32(0);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U16(4).U32(1).U32(0).U32(0);
    b.U32(40).U32(1).U32(2);
    for (float x : {-t.halfWidth, t.halfWidth}) {
        b.F32(x).F32(0).F32(0);
        for (int i = 0; i < 12; ++i) b.F32(0);  // no speed, randomness or force
        b.F32(-1000).U32(t.colour).U32(t.colour);
    }
    b.U32(0).U32(1).F32(0).F32(1);
    for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0);
    b.U32(key::kTrailMaterialList);
    return b.Build();
}

// A trail generator of version 10 holding bone trails (kind 4): one trail,
// centred, upright (direction mode 0: the object's z), a ring of 32
// samples kept every 0.03 s; its width and offset above the object.
Bytes BoneTrailComponent() {
    const DemoBoneTrail t = DemoBoneTrailSetup();
    ResourceBuilder b;
    typesb::CommonHeader(b, 39, 10, 0xD);
    b.U32(4).U16(0).U8(3).U32(0);
    b.U32(0x10).F32(0.03f).U32(5).U32(1).U32(0).U32(t.colour);
    b.U32(0).F32(t.width);
    for (float f : {0.f, 0.f, t.offsetZ, 1.f, 0.f, 0.f}) b.F32(f);
    for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0);
    b.U32(0);
    return b.Build();
}

void AddTrail(DemoData& d, WorldFileLayout& world) {
    const DemoTrail t = DemoTrailSetup();
    d.World().Add(key::kTrailComponent, "trail.trg", TrailComponent());
    d.World().Add(key::kTrailRidersGenerator, "trailriders.gen", TrailRidersGenerator());
    d.World().Add(key::kTrailRiders, "trailriders.par", ParticleComponent(key::kTrailRidersGenerator));
    AddFlatMaterial(d, {key::kTrailImages, key::kTrailTexture, key::kTrailMaterial, key::kTrailMaterialList}, "trail",
                    t.colour & 0xFFFFFFu);
    d.World().Add(key::kBoneTrailComponent, "bonetrail.trg", BoneTrailComponent());
    // Each frame: forward along its sight by a step, then a turn about z
    // that keeps it on the circle.
    constexpr uint32_t kPosGet = (6300u << 16) | 0xFFFFu, kPosSet = (6304u << 16) | 0xFFFFu,
                       kSightGet = (6307u << 16) | 0xFFFFu, kTurnZ = (7108u << 16) | 0xFFFFu;
    script::Code c;
    c.Label("frame");
    c.Raw(kPosGet).Raw(kSightGet).Float(t.step).Op(script::kw::VecMul1).Op(script::kw::VecPlus).Raw(kPosSet);
    c.Float(t.step / t.radius).Raw(kTurnZ);
    c.Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "frame");
    for (const auto& part :
         script::MainScript(key::kTrailScript, key::kTrailScriptParts, "trail", script::NamedInts({"unused"}), c))
        d.World().Add(part.key, part.name, part.bytes);
    ObjectFileLayout object;
    for (int k = 0; k < 3; ++k) object.position[k] = t.centre[k];
    object.position[0] += t.radius;  // facing +y, turning toward -x: the centre lies on its left
    object.components = {
        {key::kTrailComponent, 39}, {key::kBoneTrailComponent, 39}, {key::kTrailScript, 0}, {key::kTrailRiders, 10}};
    AddWorldObject(d, world, key::kTrailObject, object, "trail");
}

// An effect component of version 1 of the kind on its object (effect flag
// bit 0: its block's points are about the object), its block written by
// block(), then a box of 2 about the object.
template <typename Block>
Bytes ShapeEffect(uint16_t kind, Block block, uint32_t materialList = 0xFFFFFFFFu) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 18, 1, 0xD);
    b.U32(materialList).U16(kind).U16(0).U8(3).U32(0).U16(1);
    block(b);
    for (float f : {-2.f, -2.f, -2.f, 2.f, 2.f, 2.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0);
    return b.Build();
}

void AddShape(DemoData& d, WorldFileLayout& world, uint32_t objectKey, uint32_t effectKey, const char* name,
              const Bytes& effect, const float* at) {
    d.World().Add(effectKey, std::string(name) + ".gfx", effect);
    ObjectFileLayout object;
    std::copy(at, at + 3, object.position);
    object.components = {{effectKey, 18}};
    AddWorldObject(d, world, objectKey, object, name);
}

// The line (its ends, the side's fallback, colour, half-width), the flare
// (place, sight, size, factor limit, offset, stretch, arc radius and
// half-angle, flags, not oriented, one segment, the stored byte, colour and
// word) and the lasso (no points' curves: 15 points along its chord,
// facing the camera, mode 4).
void AddShapes(DemoData& d, WorldFileLayout& world) {
    const DemoShapes s = DemoShapesSetup();
    auto middle = [](const float* a, const float* b) {
        return std::array<float, 3>{0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])};
    };
    // A point about the object standing at `at`.
    auto about = [](ResourceBuilder& b, const float* v, const std::array<float, 3>& at) {
        b.F32(v[0] - at[0]).F32(v[1] - at[1]).F32(v[2] - at[2]);
    };
    const std::array<float, 3> lineAt = middle(s.lineFrom, s.lineTo), lassoAt = middle(s.lassoFrom, s.lassoTo);
    const Bytes line = ShapeEffect(
        2,
        [&](ResourceBuilder& b) {
            for (const float* v : {s.lineFrom, s.lineTo}) about(b, v, lineAt);
            b.F32(0).F32(0).F32(1).U32(s.lineColour).F32(0.06f);
        },
        key::kLineMaterialList);
    AddFlatMaterial(d, {key::kLineImages, key::kLineTexture, key::kLineMaterial, key::kLineMaterialList}, "line",
                    s.lineColour & 0xFFFFFFu);
    const Bytes flare = ShapeEffect(4, [&](ResourceBuilder& b) {
        b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
        b.F32(s.flareSize).F32(0.8f).F32(0).F32(1).F32(1).F32(0);
        b.U8(12).U8(0).U8(1).U8(0).U32(s.flareColour).U32(0);
    });
    const Bytes lasso = ShapeEffect(6, [&](ResourceBuilder& b) {
        b.U32(15).U32(s.lassoColour).U32(0).F32(1).F32(1).F32(0.05f).F32(1).U16(4);
        for (const float* v : {s.lassoFrom, s.lassoTo}) about(b, v, lassoAt);
        b.F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).U32(0).U32(0);
    });
    AddShape(d, world, key::kLineObject, key::kLineEffect, "line", line, lineAt.data());
    AddShape(d, world, key::kFlareObject, key::kFlareEffect, "flare", flare, s.flare);
    AddShape(d, world, key::kLassoObject, key::kLassoEffect, "lasso", lasso, lassoAt.data());
}

// The render-parameters component: its preset gives the colours and the
// fog groups (with their own clear colour, ambient and fog) at a priority
// above the blender's defaults, fading in quickly.
Bytes RenderParamsComponent() {
    const DemoLighting l = DemoLightingSetup();
    PresetLayout p;
    p.version = 15;
    p.priority = 16;
    p.viewportMask = 0xFF;
    p.categories = 0x6;
    p.fadeIn = 0.1f;
    p.fadeOut = 0.1f;
    p.clearColor = l.clearColour;
    p.ambientColor = l.ambientColour;
    p.fogFlags = 1;
    p.fogColor = l.fogColour;
    p.fogDensity = l.fogDensity;
    p.fogStart = l.fogStart;
    // No effect settings and no images the demo does not carry.
    p.numberedFx = false;
    p.overlayImage = 0;
    std::fill(std::begin(p.overlayTextures), std::end(p.overlayTextures), 0u);
    p.environmentTextures.clear();
    ResourceBuilder b;
    typesb::CommonHeader(b, 40, 1);
    AppendPreset(b, p);
    return b.Build();
}

void AddRenderParams(DemoData& d, WorldFileLayout& world, uint32_t objectKey = key::kRenderParamsObject,
                     uint32_t componentKey = key::kRenderParams) {
    d.World().Add(componentKey, "world.rdp", RenderParamsComponent());
    ObjectFileLayout object;
    object.components = {{componentKey, 40}};
    AddWorldObject(d, world, objectKey, object, "renderparams");
}

// A board that shows a view point's picture: a render-target texture of
// side texels of its own, and its material and list, over the board's
// geometry.
struct MonitorKeys {
    uint32_t object, visual, geometry, texture, material, list;
};

void AddMonitor(DemoData& d, WorldFileLayout& world, const MonitorKeys& k, uint32_t side,
                const std::array<float, 3>& position, const std::string& name) {
    ContainerBuilder& c = d.World();
    c.Add(k.texture, name + ".tex", demotex::ViewPointTexture(uint16_t(side)));
    c.Add(k.material, name + ".mat", CubeMaterial(k.texture, 0));
    c.Add(k.list, name + ".mtl", MaterialList(k.material));
    AddVisualObject(d, world, k.object, k.visual, k.geometry, k.list, position, name);
}

// A view point (data version 3: size, field of view, id, flags, the
// texture, its type, no list mode, four parameters; no list, the list
// word) drawing into texture, on an object at position turned by rows
// (it looks along the object's y axis).
void AddViewPoint(DemoData& d, WorldFileLayout& world, uint32_t objectKey, uint32_t viewKey, uint32_t side,
                  float fieldOfView, uint32_t texture, uint32_t type, const float position[3], const float rows[3][3],
                  const std::string& resourceName, const std::string& objectName) {
    ResourceBuilder viewPoint;
    typesb::CommonHeader(viewPoint, 24, 3, 0xD);
    viewPoint.U32(side).U32(side).F32(fieldOfView).U32(1).U32(0).U32(texture).U32(type).U32(0);
    viewPoint.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    d.World().Add(viewKey, resourceName, viewPoint.Build());
    ObjectFileLayout object;
    std::copy(position, position + 3, object.position);
    object.components = {{viewKey, 24}};
    for (int r = 0; r < 3; ++r) std::copy(rows[r], rows[r] + 3, object.rotation[r]);
    AddWorldObject(d, world, objectKey, object, objectName);
}

void AddCubePanel(DemoData& d, WorldFileLayout& world) {
    const DemoCubePanel panel = DemoCubePanelScene();
    // Seen from the camera above, the screen's left is +x and its top -y.
    const float h = panel.half;
    d.World().Add(key::kCubePanelGeometry, "cubepanel.geo",
                  QuadGeometry({h, -h, 0, h, h, 0, -h, h, 0, -h, -h, 0}, {0, 0, 1}, {0, 0, 0, 1, 1, 1, 1, 0}, "cubepanel"));
    AddMonitor(d, world,
               {key::kCubePanelObject, key::kCubePanelVisual, key::kCubePanelGeometry, key::kCubePanelTexture,
                key::kCubePanelMaterial, key::kCubePanelMaterialList},
               panel.side, {panel.board[0], panel.board[1], panel.board[2]}, "cubepanel");
    // Looking down (its y axis), the picture's up towards -y as the camera's.
    const float down[3][3] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
    AddViewPoint(d, world, key::kCubePanelViewObject, key::kCubePanelView, panel.side, panel.fieldOfView,
                 key::kCubePanelTexture, 0, panel.viewPoint, down, "cubepanel.vp", "cubepanelview");
}

// A world of its render parameters alone: its frames show their clear colour.
void AddLightingWorld(DemoData& d) {
    d.worldKey = key::kLightingWorld;
    WorldFileLayout world;
    AddRenderParams(d, world, key::kLightingObject, key::kLightingParams);
    d.common.Add(key::kLightingWorld, "lighting.wor", WorldFile(world));
    d.common.Add(demo::kLightingList, "lighting.wol", WorldListFile({{key::kLightingWorld, 0}}));
    d.worldKey = key::kDemoWorld;
}

// The start world list: one world (its key is the world container's key, so
// its container opens while it loads) with a few objects in a row, the first
// the father of the others and the carrier of the engine-type components.
void AddStartWorld(DemoData& d) {
    WorldFileLayout world;
    world.componentListKey = key::kDemoComponents;
    world.cameras[0].camera[13] = -10.0f;  // the camera stands back from the row
    world.objects.push_back({key::kDemoComponents, 0x10000000});
    std::vector<uint32_t> row;
    for (uint32_t i = 0; i < key::kDemoObjectCount; ++i) {
        const uint32_t objectKey = key::kFirstDemoObject + i;
        row.push_back(objectKey);
        world.objects.push_back({objectKey, 0});
        ObjectFileLayout object;
        object.position[0] = 2.0f * float(i);
        if (i > 0) object.fatherKey = key::kFirstDemoObject;
        if (i == 0) {
            for (uint16_t type : demo::kComponentTypes) object.components.push_back({ComponentKey(type), type});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        if (i == 1) {
            object.components.push_back({key::kMessageScript, 0});
            object.components.push_back({key::kUiTable, 56});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        if (i == 2) {
            object.components.push_back({key::kKeyScript, 0});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        if (i == 3) {
            object.components.push_back({key::kCaptionScript, 0});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        AddObject(d, objectKey, object, "object" + std::to_string(i));
    }
    AddComponents(d, row);
    AddLandscape(d, world);
    AddLitCube(d, world);
    AddCubePanel(d, world);
    AddRamp(d, world);
    AddCharacter(d, world);
    AddPosts(d, world);
    AddSky(d, world);
    AddShaftLight(d, world);
    AddFountain(d, world);
    AddLightning(d, world);
    AddTrail(d, world);
    AddShapes(d, world);
    AddSparks(d, world);
    AddTransfer(d, world);
    AddMeshBits(d, world);
    AddStageSprites(d, world);
    AddSoftPuff(d, world);
    AddCellBlend(d, world);
    AddSheetSprites(d, world);
    AddCubeRecolour(d, world);
    AddParticleCloud(d, world);
    AddSoundBank(d, world);
    AddPlacedChannels(d, world);
    AddSpeakerLevels(d, world);
    AddClusteredSound(d, world);
    AddSoundArea(d, world);
    AddSoundLinker(d, world);
    AddRenderParams(d, world);
    AddCaption(d);
    AddUiMovies(d, world);
    for (const auto& part : script::MessageScript(key::kMessageScript, key::kMessageScriptParts, {}, true))
        d.World().Add(part.key, part.name, part.bytes);
    for (const auto& part : script::KeyScript(key::kKeyScript, key::kKeyScriptParts))
        d.World().Add(part.key, part.name, part.bytes);
    d.common.Add(key::kDemoWorld, "demo.wor", WorldFile(world));
    d.common.Add(key::kDemoComponents, "demo.wcl", ComponentListFile({}));
    d.common.Add(demo::kStartList, "start.wol", WorldListFile({{key::kDemoWorld, 0}}));
}

// The landscape world: the island seen across from above its southern
// shore, with its own container holding the landscape and the sky.
void AddLandscapeWorld(DemoData& d) {
    d.worldKey = key::kLandscapeWorld;
    WorldFileLayout world;
    AddLandscape(d, world,
                 {key::kAcrossLandscapeObject, key::kAcrossGridManager, key::kAcrossLandscapeScript,
                  key::kAcrossLandscapeScriptParts});
    const DemoCamera camera = DemoAcrossCamera();
    AddSky(d, world,
           {key::kAcrossSkyObject, key::kAcrossSkyVisual, key::kAcrossSkyGeometry, key::kAcrossSkyMaterialList,
            key::kAcrossSkyMaterial},
           {camera.rows[12], camera.rows[13], camera.rows[14]});
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(camera.rows), std::end(camera.rows), v.camera);
        v.viewAngle = camera.viewAngle;
    }
    d.common.Add(key::kLandscapeWorld, "landscape.wor", WorldFile(world));
    d.common.Add(demo::kLandscapeList, "landscape.wol", WorldListFile({{key::kLandscapeWorld, 0}}));
    d.worldKey = key::kDemoWorld;
}


// ---- the acting character (its own world) ----

namespace actor {
constexpr uint32_t kWorld = 0x00100020;
constexpr uint32_t kObject = 0x02000201;
constexpr uint32_t kFirstBone = 0x02000202;  // three bones
constexpr uint32_t kSunObject = 0x02000205;
constexpr uint32_t kSkyObject = 0x02000206;
constexpr uint32_t kVisual = 0x06000401;
constexpr uint32_t kSkeleton = 0x06000402;
constexpr uint32_t kActions = 0x06000403;
constexpr uint32_t kScript = 0x06000404;
constexpr uint32_t kSun = 0x06000405;
constexpr uint32_t kSkyVisual = 0x06000406;
constexpr uint32_t kSkeletonData = 0x07000201;
constexpr uint32_t kKit = 0x0C000201;
constexpr uint32_t kFirstAction = 0x0C000202;  // two action tables
constexpr uint32_t kFirstList = 0x0D000201;    // their track lists
constexpr uint32_t kScriptParts = 0x0E000201;
constexpr uint32_t kGeometry = 0x0F000201;
constexpr uint32_t kMaterialList = 0x0F000202;
constexpr uint32_t kMaterial = 0x0F000203;
constexpr uint32_t kTexture = 0x0F000204;
constexpr uint32_t kSkyGeometry = 0x0F000205;
constexpr uint32_t kSkyMaterialList = 0x0F000206;
constexpr uint32_t kSkyMaterial = 0x0F000207;
constexpr uint32_t kSwinger = 0x02000207;
constexpr uint32_t kFirstSwingerBone = 0x02000208;  // three bones
constexpr uint32_t kSwingerVisual = 0x06000407;
constexpr uint32_t kSwingerSkeleton = 0x06000408;
constexpr uint32_t kSwingerAnimation = 0x06000409;
constexpr uint32_t kSwingerSkeletonData = 0x07000202;
constexpr uint32_t kSwingList = 0x0D000203;
// The actor's bank and its tone, which its first action's marker plays.
constexpr uint32_t kCueBank = 0x06001142;
constexpr uint32_t kCueTone = 0x0B001143;
// The state character's.
constexpr uint32_t kStater = 0x02001001;
constexpr uint32_t kFirstStaterBone = 0x02001002;  // three bones
constexpr uint32_t kStaterVisual = 0x06001001;
constexpr uint32_t kStaterSkeleton = 0x06001002;
constexpr uint32_t kStaterState = 0x06001003;
constexpr uint32_t kStaterScript = 0x06001004;
constexpr uint32_t kStaterSkeletonData = 0x07001001;
constexpr uint32_t kStaterList = 0x0D001001;
constexpr uint32_t kStaterScriptParts = 0x0E001001;
// The morphing head and the object that drives it.
constexpr uint32_t kMorpher = 0x02001011;
constexpr uint32_t kMorpherBone = 0x02001012;
constexpr uint32_t kHead = 0x02001013;
constexpr uint32_t kMorpherSkeleton = 0x06001011;
constexpr uint32_t kMorpherTable = 0x06001012;
constexpr uint32_t kMorpherActions = 0x06001013;
constexpr uint32_t kMorpherEvents = 0x06001014;
constexpr uint32_t kMorpherScript = 0x06001015;
constexpr uint32_t kHeadVisual = 0x06001016;
constexpr uint32_t kMorpherSkeletonData = 0x07001011;
constexpr uint32_t kMorphKit = 0x0C001011;
constexpr uint32_t kMorphSet = 0x0C001012;
constexpr uint32_t kMorphAction = 0x0C001013;
constexpr uint32_t kMorphList = 0x0D001011;    // the morph action's expression track
constexpr uint32_t kMorpherCue = 0x0D001012;   // the events' action track
constexpr uint32_t kMorpherScriptParts = 0x0E001011;
constexpr uint32_t kHeadGeometry = 0x0F001011;
}  // namespace actor

// The switch waits long enough for a busy machine to draw the first action.
constexpr DemoActor kActor{{-0.5f, 0.9f}, 6.0f, 20};
// The script's own object's first actions component, as an encoded reference.
constexpr uint32_t kOwnActions = (15u << 17) | 1u;

// An action's list: bone 0 keeps the list's time over a second, the arm
// (channel 1) holds its turn about z.
Bytes ActorPose(float angle, const std::optional<anib::TimelineLayout>& timeline = std::nullopt) {
    anib::TrackLayout root;
    root.kind = 2;
    root.bone = 0;
    root.events = {anib::KindEvent(false, 0x0800, 30, [](anib::ResourceBuilder&) {}),
                   anib::KindEvent(false, 0x0800, 0, [](anib::ResourceBuilder&) {}),
                   anib::KindEvent(false, 0x0800, 0, [](anib::ResourceBuilder&) {})};
    anib::TrackLayout arm;
    arm.kind = 3;
    arm.bone = 1;
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    for (uint16_t length : {uint16_t(30), uint16_t(0), uint16_t(0)})
        arm.events.push_back(anib::KindEvent(false, 0, length, [=](anib::ResourceBuilder& b) {
            b.F32(0).F32(0).F32(s).F32(c);
        }));
    anib::TrackListLayout list;
    list.frameDelay = 1.0f / 30.0f;
    list.tracks = {root, arm};
    if (timeline) {
        list.flags |= 0x02;
        list.timeline = timeline;
    }
    return anib::TrackListFile(list);
}

// An animation table of version 1 with one entry: the list, no
// sub-entries, custom bits 0, played once at speed 1; the loop item 0.
Bytes ActorAction(uint32_t listKey) {
    ResourceBuilder b;
    b.U8(0xC0).U8(0xDE).U32(1).U8(0).U8(1);
    b.U32(listKey).U16(0).U16(0).U8(1).U8(0).U8(0).F32(1.0f);
    return b.Build();
}

constexpr DemoSwinger kSwinger{{130.4f, 128.0f, kCameraHeight - 8.0f}, {-0.6f, 0.6f, -0.6f}};
// Its arm points away from the actor's, toward the swinger, short of it.
constexpr DemoStater kStater{{128.0f, 128.0f, kCameraHeight - 8.0f}, 0.45f, 0.5f};
// The script's own object's first State component, as an encoded reference.
constexpr uint32_t kOwnState = (79u << 17) | 1u;

// The swinger's cycle: bone 0 keeps its time over two seconds, the arm
// turns between the key angles.
Bytes SwingList() {
    anib::TrackLayout root;
    root.kind = 2;
    root.bone = 0;
    for (uint16_t length : {uint16_t(60), uint16_t(0), uint16_t(0)})
        root.events.push_back(anib::KindEvent(false, 0x0800, length, [](anib::ResourceBuilder&) {}));
    anib::TrackLayout arm;
    arm.kind = 3;
    arm.bone = 1;
    const uint16_t lengths[4] = {30, 30, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const float angle = kSwinger.keyAngles[std::min(k, 2)];
        const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
        arm.events.push_back(anib::KindEvent(false, 0, lengths[k], [=](anib::ResourceBuilder& b) {
            b.F32(0).F32(0).F32(s).F32(c);
        }));
    }
    anib::TrackListLayout list;
    list.frameDelay = 1.0f / 30.0f;
    list.tracks = {root, arm};
    return anib::TrackListFile(list);
}

// Logs "actor <tag> t=<game time> cur=<ACT_CurGet> blended=<ACT_CurIsBlended>".
void LogActor(script::Code& code, const char* tag) {
    constexpr uint32_t kTraceEol = 6001, kTraceInt = 6002, kTraceFloat = 6004, kTraceString = 6006, kTime = 7150;
    constexpr uint32_t kCurGet = (130u << 16) | 15u, kCurIsBlended = (201u << 16) | 15u;
    code.Int(0).Text(std::string("actor ") + tag + " t=").Op(kTraceString);
    code.Int(0).Op(kTime).Op(kTraceFloat);
    code.Int(0).Text(" cur=").Op(kTraceString);
    code.Int(0).Op1(script::vt::ComponentRef, kOwnActions).Op(script::kw::UltraMdf).Raw(kCurGet).Op(kTraceInt);
    code.Int(0).Text(" blended=").Op(kTraceString);
    code.Int(0).Op1(script::vt::ComponentRef, kOwnActions).Op(script::kw::UltraMdf).Raw(kCurIsBlended).Op(kTraceInt);
    code.Int(0).Op(kTraceEol);
}

// Waits frame by frame until the game time reaches t.
void WaitUntil(script::Code& code, const std::string& label, float t) {
    constexpr uint32_t kTime = 7150;
    code.Label(label).Float(0).Op(script::kw::Wait);
    code.Op(kTime).Float(t).Op(script::kw::FloatLess).Jump(script::kw::JumpTrue, label);
}

// A copy of the actor's body on a skeleton of its own: the bones' objects,
// the skeleton's data and component, and the visual.
struct BodyKeys {
    uint32_t firstBone, firstNameKey, skeletonData, skeleton, visual;
};
void AddBodyCopy(DemoData& d, ContainerBuilder& c, SkeletonLayout skeleton, const typesb::VisualComponentLayout& visual,
                 const BodyKeys& k, const std::string& name) {
    for (uint32_t i = 0; i < 3; ++i) {
        skeleton.bones[i].objectKey = k.firstBone + i;
        skeleton.bones[i].nameKey = k.firstNameKey + i;
        AddObject(d, k.firstBone + i, ObjectFileLayout{}, name + "bone" + std::to_string(i));
    }
    c.Add(k.skeletonData, name + ".skd", SkeletonDataFile(skeleton));
    c.Add(k.skeleton, name + ".skl", SkeletonComponentFile(k.skeletonData, 0));
    c.Add(k.visual, name + ".vii", typesb::VisualComponentFile(visual));
}

// The state character: the same body; its State component (version 0, no
// state kit) gets its tree from the script, which logs
// "stater node=<State_NodeAdd's id>" and then sets the pose list on it.
void AddStater(DemoData& d, ContainerBuilder& c, WorldFileLayout& world, const SkeletonLayout& skeleton,
               const typesb::VisualComponentLayout& visual) {
    AddBodyCopy(d, c, skeleton, visual,
                {actor::kFirstStaterBone, 0x1021, actor::kStaterSkeletonData, actor::kStaterSkeleton,
                 actor::kStaterVisual},
                "stater");
    // Loaded when the script asks for it, after the world's container closed.
    d.common.Add(actor::kStaterList, "stater.ani", ActorPose(kStater.armAngle));
    ResourceBuilder stm;
    typesb::CommonHeader(stm, 79, 0, 0x5).U32(0);
    c.Add(actor::kStaterState, "stater.stm", stm.Build());

    constexpr uint32_t kTraceEol = 6001, kTraceInt = 6002, kTraceString = 6006;
    constexpr uint32_t kNodeAdd = (710u << 16) | 79u, kNodeAnimSet = (770u << 16) | 79u;
    constexpr int32_t kAnimKind = 4;
    script::Code code;
    WaitUntil(code, "start", kStater.buildTime);
    // The tree's first node is its root, with id 1; the handle is ignored.
    code.Int(0).Text("stater node=").Op(kTraceString);
    code.Int(0).Op1(script::vt::ComponentRef, kOwnState).Op(script::kw::UltraMdf).Int(-1).Int(kAnimKind).Int(0);
    code.Raw(kNodeAdd).Op(kTraceInt);
    code.Int(0).Op(kTraceEol);
    code.Op1(script::vt::ComponentRef, kOwnState).Op(script::kw::UltraMdf).Int(0).Int(1).Int(int32_t(actor::kStaterList));
    code.Raw(kNodeAnimSet);
    code.Label("idle").Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "idle");
    for (const auto& part :
         script::MainScript(actor::kStaterScript, actor::kStaterScriptParts, "stater", script::NamedInts({"n"}), code))
        c.Add(part.key, part.name, part.bytes);

    ObjectFileLayout stater;
    std::copy(std::begin(kStater.position), std::end(kStater.position), stater.position);
    LeanToTheSun(stater);
    stater.flags |= 0x20000;
    stater.components = {{actor::kStaterVisual, 3},
                         {actor::kStaterSkeleton, 6},
                         {actor::kStaterState, 79},
                         {actor::kStaterScript, 0}};
    stater.storedComponentCount = 4;
    AddObject(d, actor::kStater, stater, "stater");
    world.objects.push_back({actor::kStater, 0});
}

// Below the state character, a box whose geometry carries one morph
// target (its top face raised). The morpher beside it has no visual: its
// script links the box to its object table under its bone's key, then at
// the morph time starts its events, whose action track plays the kit's
// morph action on its Actions component. That action's expression track
// raises expression 5, which the morph set spreads through its binding
// onto the box's visual.
constexpr DemoMorpher kMorpher{{126.8f, 129.6f, kCameraHeight - 8.0f}, 0.3f, 0.9f, 6.0f};
constexpr uint32_t kMorpherBoneName = 0x1031;
constexpr int32_t kMorphExpression = 5;

Bytes HeadGeometry() {
    const float h = kMorpher.halfSize;
    geob::GeometryLayout g = BoxesGeometry("head", {{{-h, -h, -h}, {h, h, h}}}, false);
    // Its positions are rewritten at each draw.
    g.vertexFormatFlags |= 0x100000;
    // The Morphing modifier (type 3): one shape moving the four points on
    // the box's -y face (up on the screen) by the grow length.
    geob::MorphLayout m;
    m.points = 8;
    geob::MorphTargetLayout raise;
    for (uint32_t i = 0; i < 8; ++i)
        if (!(i & 2)) {
            raise.indices.push_back(i);
            raise.deltas.insert(raise.deltas.end(), {0.0f, -kMorpher.grow, 0.0f});
        }
    m.targets = {raise};
    ResourceBuilder modifier;
    modifier.U32(3).Raw(geob::MorphRecord(m));
    g.modifiers = modifier.Payload();
    return geob::VisualFile(geob::Build(g));
}

// Version 3: no bit sets; target 0 a geometry target through binding 0;
// one group under the bone's key holding visual id 0; binding 0 writes
// the modifier's target 0; expression 0 (kind 0, id 5) leads to the
// leaf 1 (kind 2, target 0, mode 0) without a curve.
Bytes MorphSetFile() {
    ResourceBuilder b;
    b.U16(3).U8(0);
    b.U32(1).U32(0).U32(0).Raw(Bytes(64, 0));
    b.U32(1).U32(kMorpherBoneName).U32(1).U16(0);
    b.U32(1).U32(0).U32(0).U32(0);
    b.U32(2).U32(0).U32(2);
    b.Raw(Bytes(68, 0)).U32(1).U32(1).U8(0).U32(uint32_t(kMorphExpression));
    b.Raw(Bytes(68, 0)).U32(0).U32(0);
    return b.Build();
}

// One expression track on the owner's Actions component: expression 5 at
// full weight for a second.
Bytes MorphList() {
    anib::TrackLayout track;
    track.kind = 5;
    track.refKey = (15u << 17) | 1u;
    for (uint16_t length : {uint16_t(30), uint16_t(0)})
        track.events.push_back(anib::KindEvent(false, 0, length, [](anib::ResourceBuilder& b) {
            b.U32(uint32_t(kMorphExpression));
            for (int i = 0; i < 5; ++i) b.U32(0xFFFFFFFFu);
            b.F32(1.0f);
            for (int i = 0; i < 5; ++i) b.F32(0.0f);
            b.F32(1.0f).F32(0.0f).U32(0);
        }));
    anib::TrackListLayout list;
    list.frameDelay = 1.0f / 30.0f;
    list.tracks = {track};
    return anib::TrackListFile(list);
}

// The events' one action track on the owner's Actions component: at its
// first frame, action 0 (version 4: no trailer; rate 1, no transition).
Bytes MorpherCue() {
    anib::TrackLayout track;
    track.kind = 13;
    track.refKey = (15u << 17) | 1u;
    for (uint16_t length : {uint16_t(30), uint16_t(0)})
        track.events.push_back(anib::KindEvent(false, 0, length, [](anib::ResourceBuilder& b) {
            b.U8(255).U32(4).U16(0).U32(0).F32(1.0f).U16(0xFFFF);
        }));
    anib::TrackListLayout list;
    list.frameDelay = 1.0f / 30.0f;
    list.tracks = {track};
    return anib::TrackListFile(list);
}

// Logs "morpher <tag> t=<game time> factor=<ACT_MorphAnimExprFactorGet(0)>".
void LogMorpher(script::Code& code, const char* tag) {
    constexpr uint32_t kTraceEol = 6001, kTraceFloat = 6004, kTraceString = 6006, kTime = 7150;
    constexpr uint32_t kAnimFactor = (610u << 16) | 15u;
    constexpr uint32_t kOwn = (15u << 17) | 1u;
    code.Int(0).Text(std::string("morpher ") + tag + " t=").Op(kTraceString);
    code.Int(0).Op(kTime).Op(kTraceFloat);
    code.Int(0).Text(" factor=").Op(kTraceString);
    code.Int(0).Op1(script::vt::ComponentRef, kOwn).Op(script::kw::UltraMdf).Int(0).Raw(kAnimFactor).Op(kTraceFloat);
    code.Int(0).Op(kTraceEol);
}

void AddMorpher(DemoData& d, ContainerBuilder& c, WorldFileLayout& world) {
    SkeletonLayout skeleton;
    SkeletonBone bone;
    bone.objectKey = actor::kMorpherBone;
    bone.channel = 0;
    bone.nameKey = kMorpherBoneName;
    bone.name = "morpherbody";
    skeleton.bones = {bone};
    AddObject(d, actor::kMorpherBone, ObjectFileLayout{}, "morpherbone");
    c.Add(actor::kMorpherSkeletonData, "morpher.skd", SkeletonDataFile(skeleton));
    c.Add(actor::kMorpherSkeleton, "morpher.skl", SkeletonComponentFile(actor::kMorpherSkeletonData, 0));
    c.Add(actor::kMorpherTable, "morpher.tbl", typesb::TableComponentFile(0, 0, 0, 0));

    c.Add(actor::kMorphList, "morph.ani", MorphList());
    // Version 2 with the morph flag (bit 2), one entry played once.
    ResourceBuilder action;
    action.U8(0xC0).U8(0xDE).U32(2).U8(0).U8(1).U8(0x04);
    action.U32(actor::kMorphList).U16(0).U16(0).U8(1).U8(0).U8(0).F32(1.0f);
    c.Add(actor::kMorphAction, "morph.act", action.Build());
    ResourceBuilder kit;
    kit.U32(0).Ref(actor::kMorphAction);
    c.Add(actor::kMorphKit, "morph.kit", kit.Build());
    c.Add(actor::kMorphSet, "morph.mst", MorphSetFile());
    // Version 1: kit, morph set, skeleton 0; no root action node.
    ResourceBuilder aci;
    typesb::CommonHeader(aci, 15, 1, 0x5).U32(actor::kMorphKit).U32(actor::kMorphSet).U32(0);
    c.Add(actor::kMorpherActions, "morpher.aci", aci.Build());
    c.Add(actor::kMorpherCue, "morphcue.ani", MorpherCue());
    typesb::EventsLayout events;
    events.trackListKey = actor::kMorpherCue;
    events.objects = {actor::kMorpher};
    c.Add(actor::kMorpherEvents, "morpher.eve", typesb::EventsFile(events));

    constexpr uint32_t kTraceEol = 6001, kTraceInt = 6002, kTraceString = 6006;
    constexpr uint32_t kLinkCreate = (8u << 16) | 7u, kPlayAll = (1u << 16) | 13u;
    constexpr uint32_t kOwnTable = (7u << 17) | 1u, kOwnEvents = (13u << 17) | 1u;
    script::Code code;
    code.Int(0).Text("morpher link=").Op(kTraceString);
    code.Int(0).Op1(script::vt::ComponentRef, kOwnTable).Op(script::kw::UltraMdf).Int(0);
    code.Op1(script::vt::ObjectRef, actor::kHead).Raw(kLinkCreate).Op(kTraceInt);
    code.Int(0).Op(kTraceEol);
    LogMorpher(code, "before");
    WaitUntil(code, "morph", kMorpher.morphTime);
    // The head stays as built until the space bar goes down (at most 1200
    // frames): a window test takes its capture of it first.
    script::HoldForKey(code, 0x20, 4, 1200, "play");
    code.Label("play");
    code.Op1(script::vt::ComponentRef, kOwnEvents).Op(script::kw::UltraMdf).Raw(kPlayAll);
    LogMorpher(code, "played");
    code.Float(1.0f).Op(script::kw::Wait);
    LogMorpher(code, "after");
    code.Label("idle").Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "idle");
    for (const auto& part :
         script::MainScript(actor::kMorpherScript, actor::kMorpherScriptParts, "morpher", script::NamedInts({"n", "held"}),
                            code))
        c.Add(part.key, part.name, part.bytes);

    ObjectFileLayout morpher;
    std::copy(std::begin(kMorpher.position), std::end(kMorpher.position), morpher.position);
    morpher.flags |= 0x20000;
    morpher.components = {{actor::kMorpherSkeleton, 6},
                          {actor::kMorpherTable, 7},
                          {actor::kMorpherActions, 15},
                          {actor::kMorpherEvents, 13},
                          {actor::kMorpherScript, 0}};
    morpher.storedComponentCount = 5;
    AddObject(d, actor::kMorpher, morpher, "morpher");
    world.objects.push_back({actor::kMorpher, 0});

    c.Add(actor::kHeadGeometry, "head.geo", HeadGeometry());
    typesb::VisualComponentLayout visual;
    visual.geometryKey = actor::kHeadGeometry;
    visual.listKey = actor::kMaterialList;
    c.Add(actor::kHeadVisual, "head.vii", typesb::VisualComponentFile(visual));
    ObjectFileLayout head;
    std::copy(std::begin(kMorpher.position), std::end(kMorpher.position), head.position);
    head.flags |= 0x20000;
    head.components = {{actor::kHeadVisual, 3}};
    AddWorldObject(d, world, actor::kHead, head, "head");
}

void AddActorWorld(DemoData& d) {
    d.worldKey = actor::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    const DemoCamera camera = DemoViewCamera();
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(camera.rows), std::end(camera.rows), v.camera);
        v.viewAngle = camera.viewAngle;
    }
    AddSky(d, world, {actor::kSkyObject, actor::kSkyVisual, actor::kSkyGeometry, actor::kSkyMaterialList,
                      actor::kSkyMaterial},
           {camera.rows[12], camera.rows[13], camera.rows[14]});
    c.Add(actor::kSun, "sun.lig", SunLight());
    ObjectFileLayout sun;
    sun.position[0] = sun.position[1] = 128.0f;
    sun.position[2] = kCameraHeight - 5.0f;
    sun.components = {{actor::kSun, 9}};
    AddWorldObject(d, world, actor::kSunObject, sun, "actorsun");

    // The waving character's body, arm and skeleton, with no events: its
    // actions pose it.
    SkeletonLayout skeleton;
    skeleton.version = 13;
    const float places[3] = {0.0f, kShoulder, -kArm};
    for (uint32_t i = 0; i < 3; ++i) {
        SkeletonBone bone;
        bone.objectKey = actor::kFirstBone + i;
        bone.channel = uint16_t(i);
        bone.nameKey = 0x301 + i;
        bone.name = i == 0 ? "body" : i == 1 ? "arm" : "hand";
        if (i > 0) bone.parent = i - 1;
        bone.position[1] = places[i];
        skeleton.bones.push_back(bone);
        AddObject(d, bone.objectKey, ObjectFileLayout{}, "actorbone" + std::to_string(i));
    }
    c.Add(actor::kSkeletonData, "actor.skd", SkeletonDataFile(skeleton));
    c.Add(actor::kSkeleton, "actor.skl", SkeletonComponentFile(actor::kSkeletonData, 0));
    c.Add(actor::kGeometry, "actor.geo", CharacterGeometry());
    c.Add(actor::kTexture, "actor.tex", demotex::ImageTexture(key::kRampImages, 0, 1));
    c.Add(actor::kMaterial, "actor.mat", CubeMaterial(actor::kTexture, 0, {1.0f, 0.6f, 0.5f}));
    c.Add(actor::kMaterialList, "actor.mtl", MaterialList(actor::kMaterial));
    typesb::VisualComponentLayout visual;
    visual.geometryKey = actor::kGeometry;
    visual.listKey = actor::kMaterialList;
    c.Add(actor::kVisual, "actor.vii", typesb::VisualComponentFile(visual));

    // Its actions: version 0, flag 0x20000 (a root action node), a kit of
    // two actions, the first skeleton.
    // The first action's list carries a timeline: one marker whose sound-bank
    // action starts entry 0 of the actor's bank on its arm's channel as the
    // marker begins and stops it at its end (mask 3: both).
    anib::TimelineLayout cue;
    anib::ChannelLayout cueChannel;
    cueChannel.id = 1;
    cueChannel.markers = {{demo::kActorCueAt, demo::kActorCueFor, 3, 1, {0, 0, 1}}};
    cue.channels = {cueChannel};
    for (uint32_t a = 0; a < 2; ++a) {
        c.Add(actor::kFirstList + a, "actor" + std::to_string(a) + ".ani",
              ActorPose(kActor.armAngles[a], a == 0 ? std::optional<anib::TimelineLayout>(cue) : std::nullopt));
        c.Add(actor::kFirstAction + a, "actor" + std::to_string(a) + ".act", ActorAction(actor::kFirstList + a));
    }
    ResourceBuilder kit;
    kit.U32(0).Ref(actor::kFirstAction).Ref(actor::kFirstAction + 1);
    c.Add(actor::kKit, "actor.kit", kit.Build());
    ResourceBuilder aci;
    typesb::CommonHeader(aci, 15, 0, 0x20000 | 0x5).U32(actor::kKit).U32(0);
    c.Add(actor::kActions, "actor.aci", aci.Build());

    // The script: logs before, once the first action's marker has played
    // out (and a few frames more, for its stop to reach the sound system),
    // switches with a blend at the switch time, logs during the blend and
    // after it. The switch waits for the space bar too (at most 1200
    // frames): a window test takes its capture of the first action first.
    script::Code code;
    LogActor(code, "before");
    WaitUntil(code, "cue", demo::kActorCueAt + demo::kActorCueFor + 0.5f);
    LogActor(code, "cued");
    WaitUntil(code, "start", kActor.switchTime);
    script::HoldForKey(code, 0x20, 4, 1200, "switch");
    code.Label("switch");
    code.Op1(script::vt::ComponentRef, kOwnActions).Op(script::kw::UltraMdf).Int(int32_t(kActor.blendFrames)).Int(0);
    code.Raw((110u << 16) | 15u);
    code.Op1(script::vt::ComponentRef, kOwnActions).Op(script::kw::UltraMdf).Int(1).Int(0).Raw((129u << 16) | 15u);
    LogActor(code, "switched");
    const float halfBlend = 0.5f * float(kActor.blendFrames) / 60.0f;
    code.Float(halfBlend).Op(script::kw::Wait);
    LogActor(code, "during");
    code.Float(1.5f - halfBlend).Op(script::kw::Wait);
    LogActor(code, "after");
    code.Label("idle").Float(0).Op(script::kw::Wait).Jump(script::kw::Jump, "idle");
    for (const auto& part :
         script::MainScript(actor::kScript, actor::kScriptParts, "actor", script::NamedInts({"n", "held"}), code))
        c.Add(part.key, part.name, part.bytes);

    ObjectFileLayout object;
    std::copy(std::begin(kCharacterPlace), std::end(kCharacterPlace), object.position);
    LeanToTheSun(object);
    object.flags |= 0x20000;
    object.components = {{actor::kVisual, 3}, {actor::kSkeleton, 6}, {actor::kActions, 15}, {actor::kScript, 0}};
    object.storedComponentCount = 4;
    // The bank its first action's marker plays: a tone far longer than the
    // marker lets it sound.
    c.Add(actor::kCueTone, "actor-cue.wav",
          wav::PcmFile(wav::Tone(demo::kActorCueToneHz, 48000, 20 * 48000, 0.5), 1, 48000));
    c.Add(actor::kCueBank, "actor.skm", soundbank::BankFile(9, 9, 0, actor::kCueTone, 1, soundbank::Plain(0)));
    object.components.push_back({actor::kCueBank, 22});
    ++object.storedComponentCount;
    AddObject(d, actor::kObject, object, "actor");
    world.objects.push_back({actor::kObject, 0});
    // Beside it the swinger: the same body on a skeleton of its own,
    // posed by its animation component's one-list cycle.
    AddBodyCopy(d, c, skeleton, visual,
                {actor::kFirstSwingerBone, 0x311, actor::kSwingerSkeletonData, actor::kSwingerSkeleton,
                 actor::kSwingerVisual},
                "swinger");
    c.Add(actor::kSwingList, "swing.ani", SwingList());
    ResourceBuilder ani;
    typesb::CommonHeader(ani, 14, 0).U32(actor::kSwingList).U32(0).U32(0).U32(0);
    c.Add(actor::kSwingerAnimation, "swinger.ani", ani.Build());
    ObjectFileLayout swinger;
    std::copy(std::begin(kSwinger.position), std::end(kSwinger.position), swinger.position);
    LeanToTheSun(swinger);
    swinger.flags |= 0x20000;
    swinger.components = {{actor::kSwingerVisual, 3}, {actor::kSwingerSkeleton, 6}, {actor::kSwingerAnimation, 14}};
    AddWorldObject(d, world, actor::kSwinger, swinger, "swinger");
    AddStater(d, c, world, skeleton, visual);
    AddMorpher(d, c, world);
    d.common.Add(actor::kWorld, "actor.wor", WorldFile(world));
    d.common.Add(demo::kActorList, "actor.wol", WorldListFile({{actor::kWorld, 0}}));
}

// ---- the navigation world: a character cube walks round a wall ----
namespace nav {
constexpr uint32_t kWorld = 0x00100040;
constexpr uint32_t kGroundObject = 0x02000601, kWallObject = 0x02000602, kCubeObject = 0x02000603,
                   kSunObject = 0x02000604;
constexpr uint32_t kGroundVisual = 0x06000601, kGroundMap = 0x06000602, kWallVisual = 0x06000603,
                   kCubeVisual = 0x06000604, kCubeScript = 0x06000605, kSunLight = 0x06000606;
constexpr uint32_t kScriptParts = 0x0E000601;
constexpr uint32_t kGroundGeometry = 0x0F000601, kWallGeometry = 0x0F000602, kCubeGeometry = 0x0F000603;
constexpr uint32_t kFirstMaterialKey = 0x0F000610;  // images, texture, material, list per colour
}  // namespace nav

// Quads of unit cells over the ground's rectangle, facing up, the wall's
// footprint left out: drawn as the ground and walked as its collision mesh.
Bytes NavigationGroundGeometry(const DemoNavigationScene& scene) {
    geob::GeometryLayout g;
    geob::ElementLayout e;
    e.material = 0;
    e.name = "ground";
    const int x0 = int(scene.groundMin[0]), x1 = int(scene.groundMax[0]);
    const int y0 = int(scene.groundMin[1]), y1 = int(scene.groundMax[1]);
    const int columns = x1 - x0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (float v : {float(x), float(y), scene.groundZ}) g.points.push_back(v);
    g.uvs = 4;
    g.uvValues = {0, 0, 1, 0, 1, 1, 0, 1};
    std::vector<std::array<int, 4>> faces;
    auto at = [&](int x, int y) { return (y - y0) * columns + (x - x0); };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (x >= int(scene.wallMin[0]) && x < int(scene.wallMax[0]) && y >= int(scene.wallMin[1]) &&
                y < int(scene.wallMax[1]))
                continue;
            // Counter-clockwise from above.
            const std::array<int, 4> face = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
            const float up[3] = {0, 0, 1};
            AppendQuadFace(g, e, faces, face, up, true);
        }
    g.elements = {e};
    BakeQuadFaces(g, e, faces);
    return geob::VisualFile(geob::Build(g));
}

Bytes NavigationBox(const float lo[3], const float hi[3]) {
    geob::GeometryLayout g;
    geob::ElementLayout e;
    e.material = 0;
    e.name = "box";
    std::vector<std::array<int, 4>> faces;
    std::vector<uint8_t> slots;
    AppendBox(g, e, faces, lo, hi, 0, slots);
    g.elements = {e};
    BakeQuadFaces(g, e, faces);
    return geob::VisualFile(geob::Build(g));
}

// The collision map of version 2 in navigation mode over the mesh key.
Bytes NavigationCollisionMap(uint32_t meshKey) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 20, 2, 0xD);
    b.U32(0).U32(meshKey).U32(0xFFFFFFFFu).U16(2).U16(0);
    return b.Build();
}

void AddNavigationWorld(DemoData& d) {
    const DemoNavigationScene scene = DemoNavigation();
    d.worldKey = nav::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    // One plain colour each: images, texture, material, list.
    auto colour = [&](uint32_t n, uint32_t rgb, const char* name) {
        const uint32_t k = nav::kFirstMaterialKey + 4 * n;
        d.common.Add(k, std::string(name) + ".img", demotex::ColumnsImages(rgb, rgb));
        c.Add(k + 1, std::string(name) + ".tex", demotex::ImageTexture(k, 0, 1));
        c.Add(k + 2, std::string(name) + ".mat", CubeMaterial(k + 1, 0));
        c.Add(k + 3, std::string(name) + ".mtl", MaterialList(k + 2));
        return k + 3;
    };
    const uint32_t groundList = colour(0, scene.groundColour, "navground");
    const uint32_t wallList = colour(1, scene.wallColour, "navwall");
    const uint32_t cubeList = colour(2, scene.cubeColour, "navcube");
    c.Add(nav::kGroundGeometry, "navground.geo", NavigationGroundGeometry(scene));
    const float wallLo[3] = {scene.wallMin[0], scene.wallMin[1], scene.groundZ};
    const float wallHi[3] = {scene.wallMax[0], scene.wallMax[1], scene.groundZ + scene.wallHeight};
    c.Add(nav::kWallGeometry, "navwall.geo", NavigationBox(wallLo, wallHi));
    const float h = scene.cubeHalf;
    const float cubeLo[3] = {-h, -h, -h}, cubeHi[3] = {h, h, h};
    c.Add(nav::kCubeGeometry, "navcube.geo", NavigationBox(cubeLo, cubeHi));
    // The ground: drawn, and its collision map over the same mesh.
    AddVisualObject(d, world, nav::kWallObject, nav::kWallVisual, nav::kWallGeometry, wallList, {0, 0, 0}, "navwall");
    typesb::VisualComponentLayout groundVisual;
    groundVisual.geometryKey = nav::kGroundGeometry;
    groundVisual.listKey = groundList;
    c.Add(nav::kGroundVisual, "navground.vii", typesb::VisualComponentFile(groundVisual));
    c.Add(nav::kGroundMap, "navground.coi", NavigationCollisionMap(nav::kGroundGeometry));
    ObjectFileLayout ground;
    ground.components = {{nav::kGroundVisual, 3}, {nav::kGroundMap, 20}};
    AddWorldObject(d, world, nav::kGroundObject, ground, "navground");
    // The cube, high above its start until its script drops it.
    typesb::VisualComponentLayout cubeVisual;
    cubeVisual.geometryKey = nav::kCubeGeometry;
    cubeVisual.listKey = cubeList;
    c.Add(nav::kCubeVisual, "navcube.vii", typesb::VisualComponentFile(cubeVisual));
    ObjectFileLayout cube;
    cube.position[0] = scene.start[0];
    cube.position[1] = scene.start[1];
    cube.position[2] = scene.start[2] + 3.0f;
    cube.components = {{nav::kCubeVisual, 3}, {nav::kCubeScript, 0}};
    AddWorldObject(d, world, nav::kCubeObject, cube, "navcube");
    script::NavigationWalk walk;
    walk.groundObjectKey = nav::kGroundObject;
    walk.groundMapKey = nav::kGroundMap;
    std::copy(std::begin(scene.start), std::end(scene.start), walk.start);
    std::copy(std::begin(scene.goal), std::end(scene.goal), walk.goal);
    walk.radius = scene.radius;
    walk.lift = scene.cubeHalf;
    for (const auto& part : script::NavigationScript(nav::kCubeScript, nav::kScriptParts, walk))
        c.Add(part.key, part.name, part.bytes);
    // A sun straight down (its y axis along -z).
    c.Add(nav::kSunLight, "navsun.lig", SunLight());
    ObjectFileLayout sun;
    sun.position[2] = scene.groundZ + 6.0f;
    const float rows[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    std::memcpy(sun.rotation, rows, sizeof rows);
    sun.components = {{nav::kSunLight, 9}};
    AddWorldObject(d, world, nav::kSunObject, sun, "navsun");
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(scene.camera.rows), std::end(scene.camera.rows), v.camera);
        v.viewAngle = scene.camera.viewAngle;
    }
    d.common.Add(nav::kWorld, "navigation.wor", WorldFile(world));
    d.common.Add(demo::kNavigationList, "navigation.wol", WorldListFile({{nav::kWorld, 0}}));
    d.worldKey = key::kDemoWorld;
}

// ---- the physics world: a cube falls, slides down a ramp and stops at a wall ----
namespace phys {
constexpr uint32_t kWorld = 0x00101600;
constexpr uint32_t kGroundObject = 0x02001601, kRampObject = 0x02001602, kWallObject = 0x02001603,
                   kCubeObject = 0x02001604, kZoneObject = 0x02001605, kMarkerObject = 0x02001606,
                   kSunObject = 0x02001607;
constexpr uint32_t kGroundVisual = 0x06001601, kGroundMap = 0x06001602, kRampVisual = 0x06001603,
                   kRampMap = 0x06001604, kWallVisual = 0x06001605, kWallMap = 0x06001606,
                   kCubeVisual = 0x06001607, kCubeDynamics = 0x06001608, kZone = 0x06001609,
                   kZoneScript = 0x0600160A, kMarkerVisual = 0x0600160B, kSunLight = 0x0600160C;
constexpr uint32_t kScriptParts = 0x0E001601;
constexpr uint32_t kGroundGeometry = 0x0F001601, kRampGeometry = 0x0F001602, kWallGeometry = 0x0F001603,
                   kCubeGeometry = 0x0F001604, kMarkerGeometry = 0x0F001605;
constexpr uint32_t kFirstMaterialKey = 0x0F001610;  // images, texture, material, list per colour
// The rope: a post carrying the flexible chain, and its links.
constexpr uint32_t kRopePostObject = 0x02001610, kFirstRopeLinkObject = 0x02001611;
constexpr uint32_t kRopePostVisual = 0x06001610, kRopeChain = 0x06001611, kFirstRopeLinkVisual = 0x06001612;
constexpr uint32_t kRopePostGeometry = 0x0F001606, kRopeLinkGeometry = 0x0F001607;
constexpr uint32_t kRopeJoint = 0x06001620;  // a joint description between the post and the first link
constexpr uint32_t kZoneGlobal = 0x06001621;  // a global zone the event zone's object publishes
}  // namespace phys

// A post (a thin drawn bar) whose flexible chain is a rope: link 0 the
// post itself, then the link cubes, laid out sideways from the post's foot.
void AddPhysicsRope(DemoData& d, WorldFileLayout& world, const DemoPhysicsScene& scene, uint32_t list,
                    uint32_t postList) {
    ContainerBuilder& c = d.World();
    const float postLo[3] = {-0.05f, -0.05f, 0.0f}, postHi[3] = {0.05f, 0.05f, 1.2f};
    c.Add(phys::kRopePostGeometry, "physpost.geo", NavigationBox(postLo, postHi));
    const float h = scene.ropeLinkHalf;
    const float linkLo[3] = {-h, -h, -h}, linkHi[3] = {h, h, h};
    c.Add(phys::kRopeLinkGeometry, "physlink.geo", NavigationBox(linkLo, linkHi));
    physb::TsrLayout rope;
    rope.kind = 1;
    rope.gravity[2] = -9.81f;
    rope.segment = scene.ropeSegment;
    rope.taper = rope.stiffness = 0.0f;
    rope.damping = 0.9f;
    rope.planes[0] = rope.planes[1] = rope.planes[2] = -100.0f;
    rope.frictions[0] = rope.frictions[1] = rope.frictions[2] = 1.0f;
    rope.axisMode = 2;
    rope.iterations = 50;  // the distance passes converge slowly along a chain
    rope.freeOrient[0] = 0, rope.freeOrient[1] = 0, rope.freeOrient[2] = 1;
    rope.links = {phys::kRopePostObject};
    for (uint32_t i = 0; i < scene.ropeLinks; ++i) {
        const uint32_t object = phys::kFirstRopeLinkObject + i;
        rope.links.push_back(object);
        const std::string name = "physlink" + std::to_string(i + 1);
        AddVisualObject(d, world, object, phys::kFirstRopeLinkVisual + i, phys::kRopeLinkGeometry, list,
                        {scene.ropePost[0] + scene.ropeSegment * float(i + 1), scene.ropePost[1], scene.ropePost[2]},
                        name);
    }
    c.Add(phys::kRopeChain, "physrope.tsr", physb::TsrFile(rope));
    typesb::VisualComponentLayout post;
    post.geometryKey = phys::kRopePostGeometry;
    post.listKey = postList;
    c.Add(phys::kRopePostVisual, "physpost.vii", typesb::VisualComponentFile(post));
    ObjectFileLayout o;
    std::copy(std::begin(scene.ropePost), std::end(scene.ropePost), o.position);
    physb::ConLayout joint;
    joint.type = 9;  // spherical
    joint.body[0] = phys::kRopePostObject;
    joint.body[1] = phys::kFirstRopeLinkObject;
    c.Add(phys::kRopeJoint, "physrope.con", physb::ConFile(joint));
    o.components = {{phys::kRopePostVisual, 3}, {phys::kRopeChain, 11}, {phys::kRopeJoint, 26}};
    AddWorldObject(d, world, phys::kRopePostObject, o, "physpost");
}

void AddPhysicsWorld(DemoData& d) {
    const DemoPhysicsScene scene = DemoPhysics();
    d.worldKey = phys::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    auto colour = [&](uint32_t n, uint32_t rgb, const char* name) {
        return ColouredList(d, phys::kFirstMaterialKey + 4 * n, rgb, name);
    };
    // A drawn box that is also the mesh of the object's collision map.
    auto solid = [&](uint32_t object, uint32_t visual, uint32_t map, uint32_t geometry, const float lo[3],
                     const float hi[3], uint32_t list, const float place[3], const float rows[3][3], const char* name) {
        c.Add(geometry, std::string(name) + ".geo", NavigationBox(lo, hi));
        typesb::VisualComponentLayout v;
        v.geometryKey = geometry;
        v.listKey = list;
        c.Add(visual, std::string(name) + ".vii", typesb::VisualComponentFile(v));
        c.Add(map, std::string(name) + ".coi", physb::ContactMapFile(geometry));
        ObjectFileLayout o;
        std::copy(place, place + 3, o.position);
        std::memcpy(o.rotation, rows, sizeof o.rotation);
        o.components = {{visual, 3}, {map, 20}};
        AddWorldObject(d, world, object, o, name);
    };
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, origin[3] = {0, 0, 0};
    solid(phys::kGroundObject, phys::kGroundVisual, phys::kGroundMap, phys::kGroundGeometry, scene.groundMin,
          scene.groundMax, colour(0, scene.groundColour, "physground"), origin, identity, "physground");
    const float ca = std::cos(scene.rampAngle), sa = std::sin(scene.rampAngle);
    const float rampRows[3][3] = {{ca, 0, -sa}, {0, 1, 0}, {sa, 0, ca}};
    const float rampLo[3] = {-scene.rampHalf[0], -scene.rampHalf[1], -2 * scene.rampHalf[2]};
    const float rampHi[3] = {scene.rampHalf[0], scene.rampHalf[1], 0};
    solid(phys::kRampObject, phys::kRampVisual, phys::kRampMap, phys::kRampGeometry, rampLo, rampHi,
          colour(1, scene.rampColour, "physramp"), scene.rampCentre, rampRows, "physramp");
    solid(phys::kWallObject, phys::kWallVisual, phys::kWallMap, phys::kWallGeometry, scene.wallMin, scene.wallMax,
          colour(2, scene.wallColour, "physwall"), origin, identity, "physwall");
    // The cube: drawn as a box, moved by its dynamics (a sphere of its half side).
    const float h = scene.cubeHalf;
    const float cubeLo[3] = {-h, -h, -h}, cubeHi[3] = {h, h, h};
    c.Add(phys::kCubeGeometry, "physcube.geo", NavigationBox(cubeLo, cubeHi));
    typesb::VisualComponentLayout cubeVisual;
    cubeVisual.geometryKey = phys::kCubeGeometry;
    cubeVisual.listKey = colour(3, scene.cubeColour, "physcube");
    c.Add(phys::kCubeVisual, "physcube.vii", typesb::VisualComponentFile(cubeVisual));
    physb::DynLayout dyn;
    dyn.shapes[0].radius = h;
    c.Add(phys::kCubeDynamics, "physcube.dyn", physb::DynFile(dyn));
    ObjectFileLayout cube;
    std::copy(std::begin(scene.cubeStart), std::end(scene.cubeStart), cube.position);
    cube.components = {{phys::kCubeVisual, 3}, {phys::kCubeDynamics, 21}};
    AddWorldObject(d, world, phys::kCubeObject, cube, "physcube");
    // The zone at the wall's foot with the script that watches it.
    physb::ZdeLayout zone;
    for (int k = 0; k < 3; ++k) zone.minimum[k] = -scene.zoneHalf[k], zone.maximum[k] = scene.zoneHalf[k];
    c.Add(phys::kZone, "physzone.zde", physb::ZdeFile(zone));
    script::PhysicsWatch watch;
    watch.ropeEndObjectKey = phys::kFirstRopeLinkObject + scene.ropeLinks - 1;
    watch.zoneObjectKey = phys::kZoneObject;
    watch.cubeObjectKey = phys::kCubeObject;
    watch.markerObjectKey = phys::kMarkerObject;
    for (const auto& part : script::PhysicsScript(phys::kZoneScript, phys::kScriptParts, watch))
        c.Add(part.key, part.name, part.bytes);
    ObjectFileLayout zoneObject;
    std::copy(std::begin(scene.zoneCentre), std::end(scene.zoneCentre), zoneObject.position);
    physb::GznLayout global;
    global.kind = 3;  // the zone's box, published for the effects
    for (int k = 0; k < 3; ++k) global.rect[0][k] = scene.zoneHalf[k];
    c.Add(phys::kZoneGlobal, "physzone.gzn", physb::GznFile(global));
    zoneObject.components = {{phys::kZone, 19}, {phys::kZoneScript, 0}, {phys::kZoneGlobal, 36}};
    AddWorldObject(d, world, phys::kZoneObject, zoneObject, "physzone");
    // The marker, hidden by the script until the cube enters the zone.
    const float m = scene.markerHalf;
    const float markerLo[3] = {-m, -m, -m}, markerHi[3] = {m, m, m};
    c.Add(phys::kMarkerGeometry, "physmarker.geo", NavigationBox(markerLo, markerHi));
    AddVisualObject(d, world, phys::kMarkerObject, phys::kMarkerVisual, phys::kMarkerGeometry,
                    colour(4, scene.markerColour, "physmarker"),
                    {scene.markerPlace[0], scene.markerPlace[1], scene.markerPlace[2]}, "physmarker");
    AddPhysicsRope(d, world, scene, colour(5, scene.ropeColour, "physrope"), colour(6, scene.wallColour, "physpost"));
    SunAboveInFront(d, world, phys::kSunLight, phys::kSunObject, "physsun");
    WriteSeenWorld(d, world, scene.camera, phys::kWorld, demo::kPhysicsList, "physics");
}

// A box of half side `half` in one colour (0xRRGGBB): its geometry, image,
// texture, material and material list under five keys from `first` on.
void AddColouredBox(DemoData& d, uint32_t first, float half, uint32_t rgb, const std::string& name) {
    const float lo[3] = {-half, -half, -half}, hi[3] = {half, half, half};
    d.World().Add(first, name + ".geo", NavigationBox(lo, hi));
    ColouredList(d, first + 1, rgb, name);
}

// ---- the views demo: an occluder hides a target, bounding volumes tell
namespace views {
constexpr uint32_t kWorld = 0x00101A00;
constexpr uint32_t kOccluderObject = 0x02001A01, kTargetAObject = 0x02001A02, kTargetBObject = 0x02001A03,
                   kSunObject = 0x02001A04, kCameraObject = 0x02001A05, kFarmObject = 0x02001A06;
constexpr uint32_t kOccluder = 0x06001A01, kTargetAVisual = 0x06001A02, kTargetBVisual = 0x06001A03,
                   kTargetAVolume = 0x06001A04, kTargetBVolume = 0x06001A05, kScript = 0x06001A06,
                   kSunLight = 0x06001A07, kCamera = 0x06001A08, kViewPoint = 0x06001A09, kFarm = 0x06001A0A;
constexpr uint32_t kScriptParts = 0x0E001A01;
constexpr uint32_t kTargetGeometry = 0x0F001A01, kTargetImage = 0x0F001A02, kTargetTexture = 0x0F001A03,
                   kTargetMaterial = 0x0F001A04, kTargetMaterialList = 0x0F001A05;
// The farm drawn through mesh lists, of a box of its own.
constexpr uint32_t kBatchFarmObject = 0x02001A07, kBatchFarm = 0x06001A0B, kBatchGeometry = 0x0F001A06,
                   kBatchMaterialList = 0x0F001A0A;
}  // namespace views

// An occluder resource of data version 2: the vertex count and the vertices.
Bytes OccluderFile(const std::vector<std::array<float, 3>>& vertices) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 35, 2, 0xD);
    b.U8(uint8_t(vertices.size()));
    for (const auto& v : vertices) b.F32(v[0]).F32(v[1]).F32(v[2]);
    return b.Build();
}

// A bounding-volume resource: the time threshold and an oriented box by
// its centre and half vector (kind 1, its stored version 0).
Bytes GraphicBoxFile(float threshold, const float centre[3], float half) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 53, 0, 0xD);
    b.F32(threshold).U32(1).U32(0).F32(centre[0]).F32(centre[1]).F32(centre[2]).F32(half).F32(half).F32(half);
    return b.Build();
}

// A farm resource (data version 4) of one visual record over the geometry
// and material list, its extra word and the instances moved along x.
Bytes FarmFile(uint32_t flags, uint32_t geometry, uint32_t list, const float* xs, size_t count) {
    ResourceBuilder farm;
    typesb::CommonHeader(farm, 42, 4, 0xD | flags);
    farm.U32(0).U32(1);
    farm.U32(typesb::VisualComponentLayout{}.renderFlags).U32(geometry).U32(list);
    farm.U8(3).U8(1).F32(1.0f).F32(1.0f).U32(0).U32(0);
    farm.U32(0).U32(uint32_t(count));
    for (size_t k = 0; k < count; ++k) {
        for (int m = 0; m < 2; ++m)
            for (int i = 0; i < 16; ++i) farm.F32(i % 5 == 0 ? 1.0f : 0.0f);
        farm.F32(xs[k]).F32(0).F32(0).U32(0);
    }
    return farm.Build();
}

// Above the copy-mode farm, a farm in mesh-list mode (flag 0x10000): its
// copies drawn in one batch.
void AddViewsBatchFarm(DemoData& d, WorldFileLayout& world, const DemoViewsScene& scene) {
    static_assert(views::kBatchMaterialList == views::kBatchGeometry + 4);
    AddColouredBox(d, views::kBatchGeometry, scene.targetHalf, scene.batchFarmColour, "viewsbatch");
    d.World().Add(views::kBatchFarm, "viewsbatchfarm.vif",
                  FarmFile(0x10000, views::kBatchGeometry, views::kBatchMaterialList, scene.batchFarmX,
                           std::size(scene.batchFarmX)));
    ObjectFileLayout o;
    o.flags |= 0x20000;
    std::copy(std::begin(scene.batchFarmPlace), std::end(scene.batchFarmPlace), o.position);
    o.components = {{views::kBatchFarm, 42}};
    AddWorldObject(d, world, views::kBatchFarmObject, o, "viewsbatchfarm");
}

void AddViewsWorld(DemoData& d) {
    const DemoViewsScene scene = DemoViews();
    d.worldKey = views::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    // One sector around the whole scene, its occlusion on (flag 0x20).
    SectorRecord sector;
    sector.number = 1;
    sector.name = "views";
    sector.flags = 0x1 | 0x20;
    const float box[9] = {-40, -40, -20, 40, 40, 40, 0, 0, 10};
    std::copy(std::begin(box), std::end(box), sector.box);
    world.sectors.sectors = {sector};
    world.preset.version = 15;  // the sector block follows a preset of this version
    world.preset.clearColor = 0x00603A20;
    world.preset.ambientColor = 0x303030;
    // Every object applies whatever its sector's activation (control 0x20000).
    auto add = [&](uint32_t key, ObjectFileLayout& o, const char* name) {
        o.flags |= 0x20000;
        AddWorldObject(d, world, key, o, name);
    };
    ObjectFileLayout occluder;
    const float* lo = scene.occluderMin;
    const float* hi = scene.occluderMax;
    c.Add(views::kOccluder, "viewswall.occ",
          OccluderFile({{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}}));
    occluder.components = {{views::kOccluder, 35}};
    add(views::kOccluderObject, occluder, "viewswall");
    const float h = scene.targetHalf;
    static_assert(views::kTargetMaterialList == views::kTargetGeometry + 4);
    AddColouredBox(d, views::kTargetGeometry, h, scene.targetColour, "viewstarget");
    const float origin[3] = {0, 0, 0};
    auto target = [&](uint32_t object, uint32_t visual, uint32_t volume, const float place[3], const char* name) {
        typesb::VisualComponentLayout v;
        v.geometryKey = views::kTargetGeometry;
        v.listKey = views::kTargetMaterialList;
        c.Add(visual, std::string(name) + ".vii", typesb::VisualComponentFile(v));
        c.Add(volume, std::string(name) + ".gbv", GraphicBoxFile(0.3f, origin, h));
        ObjectFileLayout o;
        std::copy(place, place + 3, o.position);
        o.components = {{visual, 3}, {volume, 53}};
        if (object == views::kTargetAObject) o.components.push_back({views::kScript, 0});
        add(object, o, name);
    };
    script::ViewsWatch watch;
    watch.hiddenObjectKey = views::kTargetAObject;
    watch.shownObjectKey = views::kTargetBObject;
    std::copy(std::begin(scene.movedTo), std::end(scene.movedTo), watch.movedTo);
    for (const auto& part : script::ViewsScript(views::kScript, views::kScriptParts, watch))
        c.Add(part.key, part.name, part.bytes);
    target(views::kTargetAObject, views::kTargetAVisual, views::kTargetAVolume, scene.targetA, "viewstargeta");
    target(views::kTargetBObject, views::kTargetBVisual, views::kTargetBVolume, scene.targetB, "viewstargetb");
    c.Add(views::kFarm, "viewsfarm.vif",
          FarmFile(0, views::kTargetGeometry, views::kTargetMaterialList, scene.farmX, std::size(scene.farmX)));
    ObjectFileLayout farmObject;
    std::copy(std::begin(scene.farmPlace), std::end(scene.farmPlace), farmObject.position);
    farmObject.components = {{views::kFarm, 42}};
    add(views::kFarmObject, farmObject, "viewsfarm");
    AddViewsBatchFarm(d, world, scene);
    SunAboveInFront(d, world, views::kSunLight, views::kSunObject, "viewssun", 0x20000);
    // A camera component where the view's camera stands (its stored field
    // of view beyond the range: it keeps the widest).
    ResourceBuilder camera;
    typesb::CommonHeader(camera, 52, 0, 0xD);
    camera.U32(1).F32(3.0f).F32(1.0f).U32(0);
    c.Add(views::kCamera, "viewscamera.cam", camera.Build());
    ObjectFileLayout cameraObject;
    std::copy(scene.camera.rows + 12, scene.camera.rows + 15, cameraObject.position);
    // A view point on the camera's object, listing target B (data version
    // 3: size, field of view, id, flags, no texture, type 0, list mode 2,
    // four parameters; one key; the list word).
    ResourceBuilder viewPoint;
    typesb::CommonHeader(viewPoint, 24, 3, 0xD);
    viewPoint.U32(128).U32(128).F32(1.2f).U32(1).U32(0).U32(0xFFFFFFFFu).U32(0).U32(2);
    viewPoint.U32(0).U32(0).U32(0).U32(0).U32(1).U32(views::kTargetBObject).U32(0);
    c.Add(views::kViewPoint, "viewscamera.vp", viewPoint.Build());
    cameraObject.components = {{views::kCamera, 52}, {views::kViewPoint, 24}};
    add(views::kCameraObject, cameraObject, "viewscamera");
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(scene.camera.rows), std::end(scene.camera.rows), v.camera);
        v.viewAngle = scene.camera.viewAngle;
    }
    d.common.Add(views::kWorld, "views.wor", WorldFile(world));
    d.common.Add(demo::kViewsList, "views.wol", WorldListFile({{views::kWorld, 0}}));
    d.worldKey = key::kDemoWorld;
}

// ---- the materials demo: material animations seen on five boxes
namespace materials {
constexpr uint32_t kWorld = 0x00102800;
constexpr uint32_t kFirstBoxObject = 0x02002801, kSunObject = 0x02002806;
constexpr uint32_t kFirstVisual = 0x06002801, kScript = 0x06002806, kSunLight = 0x06002807;
constexpr uint32_t kScriptParts = 0x0E002801;
// Per box a geometry of its own; then the images, textures, materials and
// lists A, B, C.
constexpr uint32_t kFirstGeometry = 0x0F002801, kWhiteImage = 0x0F002810, kBlueImage = 0x0F002811,
                   kWhiteTexture = 0x0F002812, kBlueTexture = 0x0F002813, kFirstMaterial = 0x0F002814,
                   kListA = 0x0F002817, kHoleMaterial = 0x0F00281A, kHoleList = 0x0F00281B,
                   kHoleGeometry = 0x0F002806;
constexpr uint32_t kHoleBoxObject = 0x02002807, kHoleVisual = 0x06002808;
}  // namespace materials

// A material resource of one layer of the holed opaque class (version 8):
// white diffuse texture, holes on, their atlas of 4 x 4 tiles on.
Bytes HoleMaterial(uint32_t texture) {
    ResourceBuilder b;
    MaterialHeader(b, "Z3D_material_BasicOpaqueHole", 0);
    auto colour = [&b](float r, float g, float bl, float a) { b.F32(a).F32(bl).F32(g).F32(r); };
    b.U32(8).U32(texture).U32(1);
    colour(1, 1, 1, 1);
    b.F32(1);
    b.U32(0).U32(0).F32(20).F32(1).F32(0).F32(0).F32(0);  // shininess and lighting
    b.U32(0).U32(0);                                      // bump
    b.U32(0).U32(0).F32(0);                               // emissive
    EmptyUv(b);
    b.U32(0).U32(1).U32(0);  // hole texture, holes on, inside
    colour(1, 0, 0, 1);
    b.F32(1);
    colour(1, 0, 0, 1);
    b.U32(1).U32(4).U32(4);  // tiling
    return b.Build();
}

void AddMaterialsWorld(DemoData& d) {
    const DemoMaterialsScene scene = DemoMaterials();
    d.worldKey = materials::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    d.common.Add(materials::kWhiteImage, "matwhite.img", demotex::ColumnsImages(0xFFFFFF, 0xFFFFFF));
    d.common.Add(materials::kBlueImage, "matblue.img", demotex::ColumnsImages(scene.blue, scene.blue));
    c.Add(materials::kWhiteTexture, "matwhite.tex", demotex::ImageTexture(materials::kWhiteImage, 0, 1));
    c.Add(materials::kBlueTexture, "matblue.tex", demotex::ImageTexture(materials::kBlueImage, 0, 1));
    const uint32_t textures[3] = {materials::kWhiteTexture, materials::kWhiteTexture, materials::kBlueTexture};
    const char* names[3] = {"mata", "matb", "matc"};
    for (uint32_t i = 0; i < 3; ++i) {
        c.Add(materials::kFirstMaterial + i, std::string(names[i]) + ".mat", CubeMaterial(textures[i], 0));
        c.Add(materials::kListA + i, std::string(names[i]) + ".mtl", MaterialList(materials::kFirstMaterial + i));
    }
    // Boxes 0 and 1 on list A, 2 and 3 on list B, 4 on list C.
    const uint32_t lists[5] = {0, 0, 1, 1, 2};
    const float h = scene.half;
    const float lo[3] = {-h, -h, -h}, hi[3] = {h, h, h};
    script::MaterialsWatch watch;
    watch.listAKey = materials::kListA;
    for (uint32_t i = 0; i < 5; ++i) {
        const std::string name = "matbox" + std::to_string(i);
        c.Add(materials::kFirstGeometry + i, name + ".geo", NavigationBox(lo, hi));
        watch.boxKeys[i] = materials::kFirstBoxObject + i;
        AddVisualObject(d, world, materials::kFirstBoxObject + i, materials::kFirstVisual + i,
                        materials::kFirstGeometry + i, materials::kListA + lists[i],
                        {scene.boxes[i][0], scene.boxes[i][1], scene.boxes[i][2]}, name,
                        i == 0 ? materials::kScript : 0);
    }
    // A box far below the view whose list's layer takes the script's hole.
    c.Add(materials::kHoleMaterial, "mathole.mat", HoleMaterial(materials::kWhiteTexture));
    c.Add(materials::kHoleList, "mathole.mtl", MaterialList(materials::kHoleMaterial));
    c.Add(materials::kHoleGeometry, "mathole.geo", NavigationBox(lo, hi));
    AddVisualObject(d, world, materials::kHoleBoxObject, materials::kHoleVisual, materials::kHoleGeometry,
                    materials::kHoleList, {0.0f, 0.0f, -200.0f}, "mathole", 0);
    watch.holeListKey = materials::kHoleList;
    for (const auto& part : script::MaterialsScript(materials::kScript, materials::kScriptParts, watch))
        c.Add(part.key, part.name, part.bytes);
    // A sun from behind the camera and a little above: the boxes' faces
    // towards the camera are lit.
    const float sunRows[3][3] = {{1, 0, 0}, {0, 0.8660254f, -0.5f}, {0, 0.5f, 0.8660254f}};
    AddSun(d, world, materials::kSunLight, materials::kSunObject, sunRows, "matsun");
    WriteSeenWorld(d, world, scene.camera, materials::kWorld, demo::kMaterialsList, "materials");
}

// A key that two resources share reads as one of them, whichever the
// loader meets first: the worlds of the demo must keep their keys apart.
bool KeysAreApart(const DemoData& d) {
    std::vector<uint32_t> keys = d.common.Keys();
    for (const auto& entry : d.containers) {
        const std::vector<uint32_t> more = entry.second.Keys();
        keys.insert(keys.end(), more.begin(), more.end());
    }
    std::sort(keys.begin(), keys.end());
    const auto twice = std::adjacent_find(keys.begin(), keys.end());
    if (twice == keys.end()) return true;
    std::fprintf(stderr, "demo data: key 0x%08X is given to two resources\n", *twice);
    return false;
}

bool Write(const DemoData& d, const std::string& folder) {
    if (!KeysAreApart(d)) return false;
    DataFolderBuilder out(folder);
    out.DataInf(d.name, d.number);
    out.Container(kKindGeneric, 0, d.common);
    for (const auto& [id, container] : d.containers) out.Container(id.first, id.second, container);
    return out.Ok();
}

}  // namespace

DemoShadowScene DemoCubeShadowScene() {
    DemoShadowScene scene{};
    std::vector<float> points;
    CubeCorners(points);
    for (size_t i = 0; i < 8; ++i)
        for (size_t k = 0; k < 3; ++k) scene.corners[i][k] = points[i * 3 + k] + kCubePlace[k];
    // The ramp's lower edge and its normal (facing the sun and the camera).
    for (size_t k = 0; k < 3; ++k) scene.rampPoint[k] = kRampPlace[k] + (k == 0 ? -4.0f : -1.0f);
    scene.rampNormal[1] = -0.70710677f;
    scene.rampNormal[2] = 0.70710677f;
    return scene;
}

DemoFountain DemoFountainSetup() {
    // Left in the view, between the posts and the caption, clear of the
    // character's wave; its particles rise toward the camera and spread.
    return {{130.9f, 127.6f, kCameraHeight - 9.0f}, 1.5f, 0.4f, 3.0f, 0.09f, 0xFF70FFFFu, 0xFF10C8F0u};
}

DemoFountainZone DemoFountainZoneSetup() {
    // Half a metre up the screen from the fountain's foot, a little above
    // it: the drops within its metre lean that way.
    const DemoFountain f = DemoFountainSetup();
    return {{f.position[0], f.position[1] - 0.5f, f.position[2] + 0.2f}, 1.0f, 1.5f, 1, 0x1};
}

DemoParticleCloud DemoParticleCloudSetup() {
    // Right in the view, in the sky between the menu and the striped block;
    // a violet the sky there does not come near.
    return {{123.9f, 127.5f, kCameraHeight - 9.0f}, 0.3f, 0.08f, 3.0f, 0xFF6000C0u};
}

DemoLighting DemoLightingSetup() {
    // A dark violet behind the scene, the mixer's grey ambient (the window
    // tests' thresholds are set for it) and a thin grey-blue fog that begins
    // well behind the cube.
    return {0x3A1F4Cu, 0xC0C0C0u, 0x8090A0u, 0.002f, 40.0f};
}

DemoLightning DemoLightningSetup() {
    // Over the tops of the first and the last post (their row runs along
    // +x from 129.8, 0.7 apart), a little nearer the camera.
    return {{129.8f, 126.0f, kCameraHeight - 7.6f}, {131.2f, 126.0f, kCameraHeight - 7.6f}, 0.25f, 0.05f, 0xFFF0F0FFu};
}

DemoTrail DemoTrailSetup() {
    // Lower right in the view, above the ramp's far end and below the
    // character; a lime green nothing else of the scene shows.
    return {{124.3f, 129.3f, kCameraHeight - 9.0f}, 0.4f, 0.05f, 0.06f, 0xFFC8FF00u};
}

DemoTrailRiders DemoTrailRidersSetup() {
    // A cyan neither trail's colour test takes (both want almost no blue).
    return {0.12f, 0.08f, 1.2f, 0.035f, 0xFF30E0FFu};
}

DemoSparks DemoSparksSetup() {
    // Between the fountain and the cube in the view; a pink the character's
    // and the floor's stripes (more blue, or less) do not come near.
    return {{130.0f, 128.4f, kCameraHeight - 9.0f}, 0.4f, 1.0f, 1.0f, 0.08f, 0xFFFF50B0u};
}

DemoTransfer DemoTransferSetup() {
    // At the view's left edge, below the first post and left of the
    // fountain and the mesh particles; a red and a blue that the sky there
    // does not come near.
    return {{132.17f, 127.03f, kCameraHeight - 9.0f}, 0.35f, 0.5f, 0.6f, 0.07f, 2, 0xFFFF2020u, 0xFF2050FFu};
}

DemoMeshBits DemoMeshBitsSetup() {
    // Left of the fountain, above the caption, in the sky; a yellow the
    // sky's orange and the other effects do not come near.
    return {{131.7f, 128.0f, kCameraHeight - 9.0f}, 0.08f, 0.25f, 4.0f, 0xF0F010u};
}

DemoStageSprites DemoStageSpritesSetup() {
    // Right of the character, above the trail and below the cloud, clear
    // of the arm's wave and of the sky the window tests compare; an orange
    // with no blue, which the cube's squares, the sky and the yellow boxes
    // do not show.
    return {{123.85f, 128.72f, kCameraHeight - 9.0f}, 0.06f, 0.3f, 1.5f, 0xFF8000u};
}

DemoSoftPuff DemoSoftPuffSetup() {
    // Right in the view, in the sky between the menu and the cloud, above
    // the striped block: where no window test looks.
    return {{123.8f, 126.6f, kCameraHeight - 9.0f}, 0.1f, 0.1f, 2.0f, 0xC0E8E8E8u};
}

DemoCellBlend DemoCellBlendSetup() {
    // Below the caption at the view's left, in the sky's blue: an orange
    // and a green with little blue, which nothing else there shows.
    return {{131.6f, 129.6f, kCameraHeight - 9.0f}, 0.07f, 0.15f, 2.0f, 1.7f, 0xFF6000u, 0x00C83Cu};
}

DemoSheetSprites DemoSheetSpritesSetup() {
    // Right in the view, below the cloud and above the stage sprites, in
    // the sky's dull mauve: cells of strong colours none of which is the
    // cloud's violet, the stage sprites' orange or the trail's lime; their
    // particles rise toward the soft puff and bend right.
    // The offset is added every step: a few millimetres, out and back.
    DemoSheetSprites k{{123.75f, 128.1f, kCameraHeight - 9.0f},
                       0.06f, 0.4f, 1.6f, 5.0f, 90.0f, 0.005f, 2.0f, {0.5f, 3.0f}, {0.7f, 1.6f}, 4, 2, {},
                       key::kSheetSpritesGenerator, key::kDemoWorld};
    // No cell has far more blue than green, so that neither its shading nor
    // a filtered edge comes near the violet.
    k.cells = {0xFF1010u, 0xFFFF00u, 0x10FF10u, 0x00FFFFu, 0xFFFFFFu, 0xFF8080u, 0x101010u, 0x808080u};
    return k;
}

DemoBoneTrail DemoBoneTrailSetup() {
    // A yellow that neither the lime trail nor the sky's orange comes near.
    return {0.3f, 0.15f, 0xFFFFF000u};
}

DemoShapes DemoShapesSetup() {
    // Across the sky right of the posts, above the cube: the lasso on top,
    // the glow below its middle and the line lower still.
    const float z = kCameraHeight - 9.0f;
    return {{129.4f, 126.2f, z}, {128.1f, 126.2f, z}, 0xFF2040FFu, {128.77f, 125.81f, z}, 0.25f, 0xFFFFFFFFu,
            {129.4f, 125.46f, z}, {128.1f, 125.46f, z}, 0xFFF020F0u};
}

DemoScreenPoint ProjectOnDemoScreen(const float p[3]) {
    const DemoCamera cam = DemoViewCamera();
    const float d[3] = {p[0] - cam.rows[12], p[1] - cam.rows[13], p[2] - cam.rows[14]};
    auto along = [&](int row) { return d[0] * cam.rows[4 * row] + d[1] * cam.rows[4 * row + 1] + d[2] * cam.rows[4 * row + 2]; };
    const float focal = 640.0f / std::tan(0.5f * cam.viewAngle);
    const float depth = along(2);
    return {640.0f + focal * along(0) / depth, 40.0f + 360.0f + focal * along(1) / depth};
}

DemoCamera DemoViewCamera() {
    DemoCamera c{};
    std::copy(std::begin(kCamera), std::end(kCamera), c.rows);
    c.viewAngle = ViewportRecord{}.viewAngle;
    return c;
}

DemoCamera DemoAcrossCamera() {
    // Looking north (+y) and down by the tilt: the view's x is east, its y
    // (down on the screen) lies under the way it looks.
    const float c = std::cos(kAcrossTilt), s = std::sin(kAcrossTilt);
    return {{1, 0, 0, 0, 0, -s, -c, 0, 0, c, -s, 0, kAcrossEye[0], kAcrossEye[1], kAcrossEye[2], 1}, kAcrossViewAngle};
}

DemoCaption DemoCaptionText() {
    // Lower left in the view, clear of the cube, the posts and the ramp.
    DemoCaption c{"", 0.03f, 0.6f, 0.16f, 2.0f, 8, 0xFF182860u, 0x40FF40u, 0xFF5050u};
    char markup[160];
    std::snprintf(markup, sizeof markup, "/Fw%.2f//Fd bgc=%08X bgs=%u X=%d Y=%d//S%.0f//C%06X/HELLO /C%06X/", c.wrap,
                  c.boxColour, unsigned(demotex::kFontBoxGlyph), c.margin, c.margin, c.scale, c.firstColour,
                  c.secondColour);
    c.text = std::string(markup) + "FROM THE DEMO";
    return c;
}

DemoActor DemoActingCharacter() { return kActor; }
DemoSwinger DemoSwingingCharacter() { return kSwinger; }
DemoStater DemoStateCharacter() { return kStater; }
DemoMorpher DemoMorphingHead() { return kMorpher; }
DemoNavigationScene DemoNavigation() {
    DemoNavigationScene s{};
    // Straight down from 16 above the ground's middle, the view's x along
    // the world's -x and its y (down on the screen) along +y.
    const float rows[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 16, 1};
    std::copy(std::begin(rows), std::end(rows), s.camera.rows);
    s.camera.viewAngle = ViewportRecord{}.viewAngle;
    s.groundMin[0] = -9, s.groundMin[1] = -5, s.groundMax[0] = 9, s.groundMax[1] = 5, s.groundZ = 0;
    s.wallMin[0] = -2, s.wallMin[1] = -2, s.wallMax[0] = 2, s.wallMax[1] = 2, s.wallHeight = 1.5f;
    s.start[0] = -6.5f, s.start[1] = 0.5f, s.start[2] = 0.5f;
    s.goal[0] = 6.5f, s.goal[1] = -0.5f, s.goal[2] = 0.5f;
    s.radius = 0.5f;
    s.cubeHalf = 0.4f;
    s.cubeColour = 0xFF7010, s.wallColour = 0x8080A0, s.groundColour = 0x208030;
    return s;
}

// From the side: the view's x along the world's +x, its y (down on the
// screen) along -z, looking along +y from 14 in front, 2 up.
DemoCamera SideCamera() {
    DemoCamera c{};
    const float rows[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -14, 2, 1};
    std::copy(std::begin(rows), std::end(rows), c.rows);
    c.viewAngle = ViewportRecord{}.viewAngle;
    return c;
}

DemoPathScene DemoPath() {
    DemoPathScene s{};
    s.camera = SideCamera();
    s.cubePlace[0] = -3, s.cubePlace[1] = 2, s.cubePlace[2] = 1.0f;
    s.cubeHalf = 0.8f;
    s.pathEnd[0] = 3, s.pathEnd[1] = 2, s.pathEnd[2] = 1.0f;
    // An arch 2.5 m high whose junction, at its top, comes at a third of the time.
    const float points[5][3] = {{-3, 2, 2.5f}, {-1.5f, 2, 3.5f}, {0, 2, 3.5f}, {1.5f, 2, 3.5f}, {3, 2, 2.5f}};
    std::copy(&points[0][0], &points[0][0] + 15, &s.pathPoints[0][0]);
    s.pathKey = 1.0f / 3.0f;
    s.moveSeconds = 2.0f;
    s.cubeColour = 0xF08020;
    // Neither near black (the clear colour before the world sets it) nor
    // near the cube's orange: dark blue and yellow green on the screen.
    s.clearColours[0] = 0xFF602020;
    s.clearColours[1] = 0xFF30C090;
    s.colourSeconds = 2.0f;
    s.zoneHalf = 1.0f;
    s.probe[0] = 0.6f, s.probe[1] = 0.5f, s.probe[2] = -0.7f;
    return s;
}

// ---- the visual-swap demo: the visual script functions on three boxes
namespace visswap {
constexpr uint32_t kWorld = 0x00102900;
constexpr uint32_t kRectObject = 0x02002901, kMorphObject = 0x02002902, kLatticeObject = 0x02002903,
                   kSunObject = 0x02002904;
constexpr uint32_t kRectVisual = 0x06002901, kMorphVisual = 0x06002902, kLatticeVisual = 0x06002903,
                   kScript = 0x06002904, kSunLight = 0x06002905;
constexpr uint32_t kScriptParts = 0x0E002901;
constexpr uint32_t kRectGeometry = 0x0F002901, kMorphGeometry = 0x0F002902, kLatticeGeometry = 0x0F002903;
constexpr uint32_t kFirstMaterialKey = 0x0F002910;  // images, texture, material, list per colour
constexpr const char* kElementName = "box";
}  // namespace visswap

// A box whose positions its modifier rewrites at each draw.
Bytes ModifiedBoxGeometry(const char* name, float h, const Bytes& modifier) {
    geob::GeometryLayout g = BoxesGeometry(name, {{{-h, -h, -h}, {h, h, h}}}, false);
    g.vertexFormatFlags |= 0x100000;
    g.modifiers = modifier;
    return geob::VisualFile(geob::Build(g));
}

void AddVisualSwapWorld(DemoData& d) {
    const DemoVisualSwapScene scene = DemoVisualSwap();
    d.worldKey = visswap::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    const float h = scene.boxHalf;
    const float lo[3] = {-h, -h, -h}, hi[3] = {h, h, h};
    c.Add(visswap::kRectGeometry, "visrect.geo", NavigationBox(lo, hi));
    // The Morphing modifier (type 3): one shape raising the four top points.
    geob::MorphLayout m;
    m.points = 8;
    geob::MorphTargetLayout raise;
    for (uint32_t i = 0; i < 8; ++i)
        if (i & 4) {
            raise.indices.push_back(i);
            raise.deltas.insert(raise.deltas.end(), {0.0f, 0.0f, scene.raise});
        }
    m.targets = {raise};
    c.Add(visswap::kMorphGeometry, "vismorph.geo",
          ModifiedBoxGeometry("morphbox", h, ResourceBuilder().U32(3).Raw(geob::MorphRecord(m)).Payload()));
    // The FFD modifier (type 6): a regular 2 x 2 x 2 lattice a little larger
    // than the box, which leaves it as it is until the script moves a point.
    geob::FfdLayout f;
    const float l = scene.latticeHalf;
    f.endPoint = {l, l, l};
    f.origin = {-l, -l, -l};
    for (int i = 0; i < 8; ++i)
        for (int axis = 2; axis >= 0; --axis) f.controlPoints.push_back((i >> axis) & 1 ? l : -l);
    c.Add(visswap::kLatticeGeometry, "vislattice.geo",
          ModifiedBoxGeometry("latticebox", h, ResourceBuilder().U32(6).Raw(geob::FfdRecord(f)).Payload()));
    const uint32_t rectList = ColouredList(d, visswap::kFirstMaterialKey, scene.rectColour, "visrect");
    const uint32_t morphList = ColouredList(d, visswap::kFirstMaterialKey + 4, scene.morphColour, "vismorph");
    const uint32_t latticeList = ColouredList(d, visswap::kFirstMaterialKey + 8, scene.latticeColour, "vislattice");
    script::VisualSwapWatch watch;
    watch.rectObjectKey = visswap::kRectObject;
    watch.morphObjectKey = visswap::kMorphObject;
    watch.latticeObjectKey = visswap::kLatticeObject;
    watch.elementName = visswap::kElementName;
    watch.rayFrom[0] = scene.rectBox[0] + 0.1f;
    watch.rayFrom[1] = scene.rectBox[1] + 0.1f;
    watch.rayFrom[2] = scene.rectBox[2] + 10.0f;
    watch.raise = scene.raise;
    for (const auto& part : script::VisualSwapScript(visswap::kScript, visswap::kScriptParts, watch))
        c.Add(part.key, part.name, part.bytes);
    auto at = [](const float p[3]) { return std::array<float, 3>{p[0], p[1], p[2]}; };
    AddVisualObject(d, world, visswap::kRectObject, visswap::kRectVisual, visswap::kRectGeometry, rectList,
                    at(scene.rectBox), "visrect", visswap::kScript);
    AddVisualObject(d, world, visswap::kMorphObject, visswap::kMorphVisual, visswap::kMorphGeometry, morphList,
                    at(scene.morphBox), "vismorph");
    AddVisualObject(d, world, visswap::kLatticeObject, visswap::kLatticeVisual, visswap::kLatticeGeometry,
                    latticeList, at(scene.latticeBox), "vislattice");
    SunAboveInFront(d, world, visswap::kSunLight, visswap::kSunObject, "vissun");
    WriteSeenWorld(d, world, scene.camera, visswap::kWorld, demo::kVisualSwapList, "visswap");
}

// ---- the spring demo: a plate hung by a corner swings under gravity
namespace springdemo {
constexpr uint32_t kWorld = 0x00102C00;
constexpr uint32_t kPlateObject = 0x02002C01, kSunObject = 0x02002C02;
constexpr uint32_t kPlateVisual = 0x06002C01, kSunLight = 0x06002C02;
constexpr uint32_t kPlateGeometry = 0x0F002C01;
constexpr uint32_t kFirstMaterialKey = 0x0F002C10;
}  // namespace springdemo

// The plate about its pivot (the object's place): corners counter-clockwise
// on the screen from the pivot, so that the camera sees its front; a
// position-based spring of gravity 20 down, ten constraint passes, the
// pivot pinned, every pair of corners held at its modelled distance.
Bytes SpringPlateGeometry(float side) {
    const std::vector<float> points = {0, 0, 0, 0, 0, -side, side, 0, -side, side, 0, 0};
    geob::GeometryLayout g = QuadLayout(points, {0, -1, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, "plate");
    g.vertexFormatFlags |= 0x300000;
    geob::SpringLayout spring;
    spring.flags = 0x10000 | 0x100000;  // gravity, position-based
    spring.iterations = 10;
    spring.gravity = {0, 0, -20};
    spring.damping = 0;
    spring.masses = {0, 1, 1, 1};
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t b = a + 1; b < 4; ++b) {
            const float dx = points[a * 3] - points[b * 3], dz = points[a * 3 + 2] - points[b * 3 + 2];
            spring.springs.push_back({a, b, std::sqrt(dx * dx + dz * dz)});
        }
    g.modifiers = ResourceBuilder().U32(5).Raw(geob::SpringRecord(spring)).Payload();
    return geob::VisualFile(geob::Build(g));
}

void AddSpringWorld(DemoData& d) {
    const DemoSpringScene scene = DemoSpring();
    d.worldKey = springdemo::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    c.Add(springdemo::kPlateGeometry, "springplate.geo", SpringPlateGeometry(scene.side));
    const uint32_t list = ColouredList(d, springdemo::kFirstMaterialKey, scene.colour, "springplate");
    AddVisualObject(d, world, springdemo::kPlateObject, springdemo::kPlateVisual, springdemo::kPlateGeometry, list,
                    {scene.pivot[0], scene.pivot[1], scene.pivot[2]}, "springplate");
    SunAboveInFront(d, world, springdemo::kSunLight, springdemo::kSunObject, "springsun");
    WriteSeenWorld(d, world, scene.camera, springdemo::kWorld, demo::kSpringList, "spring");
}

DemoSpringScene DemoSpring() {
    DemoSpringScene s{};
    s.camera = SideCamera();
    s.pivot[2] = 3;
    s.side = 1.2f;
    s.colour = 0xE0D020;
    return s;
}

// ---- the view-point demo: a monitor shows a view point's view
namespace vpdemo {
constexpr uint32_t kWorld = 0x00102D00;
constexpr uint32_t kMonitorObject = 0x02002D01, kViewPointObject = 0x02002D02, kBoxObject = 0x02002D03,
                   kSunObject = 0x02002D04;
constexpr uint32_t kMonitorVisual = 0x06002D01, kViewPoint = 0x06002D02, kBoxVisual = 0x06002D03,
                   kSunLight = 0x06002D04;
constexpr uint32_t kMonitorGeometry = 0x0F002D01, kTexture = 0x0F002D02, kMonitorMaterial = 0x0F002D03,
                   kMonitorList = 0x0F002D04;
constexpr uint32_t kBoxFirst = 0x0F002D10;  // geometry, images, texture, material, list
constexpr uint32_t kSide = 128;             // the target's size
constexpr uint32_t kBackSunObject = 0x02002D05, kBackSunLight = 0x06002D05;
constexpr uint32_t kMirrorObject = 0x02002D06, kMirrorViewObject = 0x02002D07, kMirrorBoxObject = 0x02002D08;
constexpr uint32_t kMirrorVisual = 0x06002D06, kMirrorView = 0x06002D07, kMirrorBoxVisual = 0x06002D08;
constexpr uint32_t kMirrorTexture = 0x0F002D05, kMirrorMaterial = 0x0F002D06, kMirrorList = 0x0F002D07;
constexpr uint32_t kMirrorBoxFirst = 0x0F002D20;  // geometry, images, texture, material, list
// The mirror's plane across its owner's z axis, towards the camera.
constexpr float kMirrorFacing[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
// Looking along -y with z up.
constexpr float kBackwards[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
}  // namespace vpdemo

void AddViewPointWorld(DemoData& d) {
    const DemoViewPointScene scene = DemoViewPoint();
    d.worldKey = vpdemo::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    // The monitor: its corners counter-clockwise on the screen from the
    // top left, the texture's top row at the top.
    const float w = scene.monitorHalf[0], h = scene.monitorHalf[1];
    c.Add(vpdemo::kMonitorGeometry, "vpmonitor.geo",
          QuadGeometry({-w, 0, h, -w, 0, -h, w, 0, -h, w, 0, h}, {0, -1, 0}, {0, 0, 0, 1, 1, 1, 1, 0}, "monitor"));
    auto at = [](const float p[3]) { return std::array<float, 3>{p[0], p[1], p[2]}; };
    AddMonitor(d, world,
               {vpdemo::kMonitorObject, vpdemo::kMonitorVisual, vpdemo::kMonitorGeometry, vpdemo::kTexture,
                vpdemo::kMonitorMaterial, vpdemo::kMonitorList},
               vpdemo::kSide, at(scene.monitor), "vpmonitor");
    AddColouredBox(d, vpdemo::kBoxFirst, scene.boxHalf, scene.boxColour, "vpbox");
    AddVisualObject(d, world, vpdemo::kBoxObject, vpdemo::kBoxVisual, vpdemo::kBoxFirst, vpdemo::kBoxFirst + 4,
                    at(scene.box), "vpbox");
    // The view point, turned to look back along -y, up kept.
    AddViewPoint(d, world, vpdemo::kViewPointObject, vpdemo::kViewPoint, vpdemo::kSide, 1.0f, vpdemo::kTexture, 0,
                 scene.viewPoint, vpdemo::kBackwards, "vpcamera.vp", "vpcamera");
    // The mirror: the monitor's board with a texture of its own, and a view
    // point of type 4 at its middle.
    AddMonitor(d, world,
               {vpdemo::kMirrorObject, vpdemo::kMirrorVisual, vpdemo::kMonitorGeometry, vpdemo::kMirrorTexture,
                vpdemo::kMirrorMaterial, vpdemo::kMirrorList},
               vpdemo::kSide, at(scene.mirror), "vpmirror");
    AddViewPoint(d, world, vpdemo::kMirrorViewObject, vpdemo::kMirrorView, vpdemo::kSide, 1.0f,
                 vpdemo::kMirrorTexture, 4, scene.mirror, vpdemo::kMirrorFacing, "vpmirror.vp", "vpmirrorview");
    AddColouredBox(d, vpdemo::kMirrorBoxFirst, scene.mirrorBoxHalf, scene.mirrorBoxColour, "vpmirrorbox");
    AddVisualObject(d, world, vpdemo::kMirrorBoxObject, vpdemo::kMirrorBoxVisual, vpdemo::kMirrorBoxFirst,
                    vpdemo::kMirrorBoxFirst + 4, at(scene.mirrorBox), "vpmirrorbox");
    SunAboveInFront(d, world, vpdemo::kSunLight, vpdemo::kSunObject, "vpsun");
    // The box's face to the view point has a sun of its own, from above
    // behind the camera.
    const float behind[3][3] = {{-1, 0, 0}, {0, -0.5f, -0.8660254f}, {0, -0.8660254f, 0.5f}};
    AddSun(d, world, vpdemo::kBackSunLight, vpdemo::kBackSunObject, behind, "vpbacksun");
    WriteSeenWorld(d, world, scene.camera, vpdemo::kWorld, demo::kViewPointList, "viewpoint");
}

DemoCubePanel DemoCubePanelScene() {
    DemoCubePanel p{};
    // Upper right on the screen, below the menu, clear of the character's
    // arm, the cloud and the effects.
    p.board[0] = kCubePlace[0] - 3.39f, p.board[1] = kCubePlace[1] - 1.53f, p.board[2] = kCubePlace[2] - 1.0f;
    p.half = 0.26f;
    // Close enough for the cube to fill most of its picture, the posts
    // beside it out of sight.
    p.viewPoint[0] = kCubePlace[0], p.viewPoint[1] = kCubePlace[1], p.viewPoint[2] = kCubePlace[2] + 5.5f;
    p.fieldOfView = 0.7f;
    p.side = 128;
    return p;
}

DemoViewPointScene DemoViewPoint() {
    DemoViewPointScene s{};
    s.camera = SideCamera();
    s.monitor[0] = -3, s.monitor[1] = -2, s.monitor[2] = 2;
    s.monitorHalf[0] = 2, s.monitorHalf[1] = 1.5f;
    s.viewPoint[1] = -16, s.viewPoint[2] = 2;
    s.box[1] = -19, s.box[2] = 2;
    s.boxHalf = 0.8f;
    s.boxColour = 0xF020D0;
    s.mirror[0] = 3, s.mirror[1] = -2, s.mirror[2] = 2;
    // Behind the camera and beside the view point, out of both their sights.
    s.mirrorBox[0] = 4, s.mirrorBox[1] = -16, s.mirrorBox[2] = 2;
    s.mirrorBoxHalf = 1.0f;
    s.mirrorBoxColour = 0x20E040;
    return s;
}

DemoVisualSwapScene DemoVisualSwap() {
    DemoVisualSwapScene s{};
    s.camera = SideCamera();
    s.boxHalf = 0.8f;
    s.latticeHalf = 0.81f;
    s.rectBox[0] = -3, s.rectBox[2] = 2;
    s.morphBox[0] = 0, s.morphBox[2] = 2;
    s.latticeBox[0] = 3, s.latticeBox[2] = 2;
    s.rectColour = 0xF08020;
    s.morphColour = 0x20D040;
    s.latticeColour = 0x2080F0;
    s.raise = 0.8f;
    return s;
}

DemoViewsScene DemoViews() {
    DemoViewsScene s{};
    s.camera = SideCamera();
    const float wallMin[3] = {-2, 0, 0}, wallMax[3] = {2, 0, 3};
    std::copy(wallMin, wallMin + 3, s.occluderMin);
    std::copy(wallMax, wallMax + 3, s.occluderMax);
    s.targetHalf = 0.5f;
    s.targetA[1] = 4, s.targetA[2] = 1.5f;
    s.targetB[0] = 4, s.targetB[1] = 4, s.targetB[2] = 1.5f;
    s.movedTo[0] = -4, s.movedTo[1] = 4, s.movedTo[2] = 1.5f;
    s.targetColour = 0xF020D0;
    s.farmPlace[1] = 6, s.farmPlace[2] = 4.5f;
    s.farmX[0] = -3, s.farmX[1] = 0, s.farmX[2] = 3;
    s.batchFarmPlace[0] = 1, s.batchFarmPlace[1] = 6, s.batchFarmPlace[2] = 7;
    s.batchFarmX[0] = -6, s.batchFarmX[1] = -3, s.batchFarmX[2] = 0, s.batchFarmX[3] = 3;
    s.batchFarmColour = 0x20C0F0;
    return s;
}

DemoMaterialsScene DemoMaterials() {
    DemoMaterialsScene s{};
    s.camera = SideCamera();
    s.half = 0.6f;
    for (int i = 0; i < 5; ++i) {
        s.boxes[i][0] = -5.0f + 2.5f * float(i);
        s.boxes[i][1] = 4.0f;
        s.boxes[i][2] = 1.5f;
    }
    s.blue = 0x2040F0;
    return s;
}

DemoPhysicsScene DemoPhysics() {
    DemoPhysicsScene s{};
    s.camera = SideCamera();
    const float groundMin[3] = {-8, -3, -0.5f}, groundMax[3] = {8, 3, 0};
    std::copy(groundMin, groundMin + 3, s.groundMin);
    std::copy(groundMax, groundMax + 3, s.groundMax);
    // Its top's lower edge meets the ground at x = -3 + 2 cos 0.45.
    s.rampAngle = 0.45f;
    s.rampHalf[0] = 2.0f, s.rampHalf[1] = 1.5f, s.rampHalf[2] = 0.1f;
    s.rampCentre[0] = -3.0f, s.rampCentre[1] = 0.0f, s.rampCentre[2] = 2.0f * std::sin(s.rampAngle);
    const float wallMin[3] = {4, -3, 0}, wallMax[3] = {4.5f, 3, 2};
    std::copy(wallMin, wallMin + 3, s.wallMin);
    std::copy(wallMax, wallMax + 3, s.wallMax);
    s.cubeHalf = 0.4f;
    // 3 m above the ramp's top at x = -4.
    s.cubeStart[0] = -4.0f;
    s.cubeStart[2] = s.rampCentre[2] + std::tan(s.rampAngle) * 1.0f + s.cubeHalf / std::cos(s.rampAngle) + 3.0f;
    s.zoneCentre[0] = 3.5f, s.zoneCentre[2] = 0.5f;
    s.zoneHalf[0] = 0.5f, s.zoneHalf[1] = 1.0f, s.zoneHalf[2] = 0.5f;
    s.markerPlace[0] = 3.5f, s.markerPlace[2] = 3.0f;
    s.markerHalf = 0.3f;
    s.groundColour = 0x208030, s.rampColour = 0x8080A0, s.wallColour = 0x606080, s.cubeColour = 0xFF7010,
    s.markerColour = 0x10E0FF;
    s.ropePost[0] = 0.5f, s.ropePost[1] = 1.0f, s.ropePost[2] = 3.6f;
    s.ropeSegment = 0.4f, s.ropeLinkHalf = 0.12f;
    s.ropeLinks = 5, s.ropeColour = 0xE020E0;
    return s;
}

DemoCharacter DemoWavingCharacter() {
    DemoCharacter c{};
    std::copy(std::begin(kCharacterPlace), std::end(kCharacterPlace), c.position);
    c.lean = kLean;
    c.armHalfWidth = kArmHalfWidth;
    c.shoulder = kShoulder;
    c.armLength = kArm;
    c.armJoint = 1;
    c.wave = WaveAnimation();
    return c;
}

// ---- the sea world: an Ocean visual seen from above its waves ----
namespace sea {
// The keys of one sea world; the GPU path's world takes them 0x10 on.
struct Keys {
    uint32_t list, world, object, visual, ocean, firstMaterialKey;  // image, texture, material, list
};
constexpr Keys kCpu{demo::kSeaList, 0x00101740, 0x02001741, 0x06001741, 0x0F001741, 0x0F001742};
constexpr Keys kGpu{demo::kSeaGpuList, 0x00101750, 0x02001751, 0x06001751, 0x0F001751, 0x0F001752};
}  // namespace sea

DemoSeaScene DemoSea() {
    DemoSeaScene s{};
    // Looking along +y, tilted down by 0.3: the view's y (down on the
    // screen) lies under the way it looks.
    const float c = std::cos(0.3f), n = std::sin(0.3f);
    const float rows[16] = {1, 0, 0, 0, 0, -n, -c, 0, 0, c, -n, 0, 0, 0, 6, 1};
    std::copy(std::begin(rows), std::end(rows), s.camera.rows);
    s.camera.viewAngle = ViewportRecord{}.viewAngle;
    s.seaLevel = 0.0f;
    return s;
}

void AddSeaWorld(DemoData& d, const sea::Keys& keys, bool gpu) {
    const DemoSeaScene scene = DemoSea();
    d.worldKey = keys.world;
    WorldFileLayout world;
    OceanLayout ocean;
    ocean.flags = gpu ? 4u | 1u : 4u;
    ocean.seaLevel = scene.seaLevel;
    // Waves of about half a metre over a field repeating every 32 m.
    ocean.verticalScale = 0.5f * ocean.tiling;
    ocean.horizontalScale = 0.6f * ocean.tiling;
    d.World().Add(keys.ocean, "sea.ocn", OceanVisualFile(ocean));
    // A visual component draws only with a material list; the sea's own
    // draw does not read it.
    const uint32_t k = keys.firstMaterialKey;
    d.common.Add(k, "sea.img", demotex::ColumnsImages(0x204060, 0x204060));
    d.World().Add(k + 1, "sea.tex", demotex::ImageTexture(k, 0, 1));
    d.World().Add(k + 2, "sea.mat", CubeMaterial(k + 1, 0));
    d.World().Add(k + 3, "sea.mtl", MaterialList(k + 2));
    AddVisualObject(d, world, keys.object, keys.visual, keys.ocean, k + 3, {0, 0, 0}, "sea");
    for (ViewportRecord& v : world.cameras) {
        std::copy(std::begin(scene.camera.rows), std::end(scene.camera.rows), v.camera);
        v.viewAngle = scene.camera.viewAngle;
    }
    d.common.Add(keys.world, "sea.wor", WorldFile(world));
    d.common.Add(keys.list, "sea.wol", WorldListFile({{keys.world, 0}}));
    d.worldKey = key::kDemoWorld;
}

// ---- the path demo: the clear colour through the world's ambience
// channel, and a zone as the node of a world-level network
namespace path {
constexpr uint32_t kWorld = 0x00102700;
constexpr uint32_t kZoneObject = 0x02002701, kCubeObject = 0x02002702, kSunObject = 0x02002703;
constexpr uint32_t kZone = 0x06002701, kNetwork = 0x06002702, kScript = 0x06002703, kCubeVisual = 0x06002704,
                   kCubeEvents = 0x06002705, kSunLight = 0x06002706;
constexpr uint32_t kScriptParts = 0x0E002701;
constexpr uint32_t kComponents = 0x00202702;  // the world's component list
constexpr uint32_t kColourTrack = 0x0D002701;
constexpr uint32_t kCubeGeometry = 0x0F002701, kCubeImage = 0x0F002702, kCubeTexture = 0x0F002703,
                   kCubeMaterial = 0x0F002704, kCubeMaterialList = 0x0F002705;
// The channel of the back colour among the world's ambience channels.
constexpr uint32_t kBackColourChannel = 100;
}  // namespace path

// An object of these components at the position, in the world.
void AddPlacedObject(DemoData& d, WorldFileLayout& world, uint32_t key,
                     const std::vector<std::pair<uint32_t, uint16_t>>& components, const std::array<float, 3>& position,
                     const std::string& name) {
    ObjectFileLayout o;
    std::copy(position.begin(), position.end(), o.position);
    o.components = components;
    AddWorldObject(d, world, key, o, name);
}

void AddPathWorld(DemoData& d) {
    const DemoPathScene scene = DemoPath();
    d.worldKey = path::kWorld;
    ContainerBuilder& c = d.World();
    WorldFileLayout world;
    // The network lives in the world's own component list: zones join only those.
    constexpr uint32_t kMergeId = 0x27;
    ResourceBuilder net;
    typesb::CommonHeader(net, 5, 2);
    net.U32(1).U32(path::kZoneObject).U32(0);  // one node, no links
    net.U32(kMergeId).U32(0).U32(0).U32(0);     // merge id, reserved, custom bits, reserved
    c.Add(path::kNetwork, "pathnet.net", net.Build());
    d.common.Add(path::kComponents, "path.wcl", ComponentListFile({{path::kNetwork, 5}}));
    world.componentListKey = path::kComponents;

    physb::ZdeLayout zone;
    for (int k = 0; k < 3; ++k) zone.minimum[k] = -scene.zoneHalf, zone.maximum[k] = scene.zoneHalf;
    zone.networkId = kMergeId;
    c.Add(path::kZone, "pathzone.zde", physb::ZdeFile(zone));
    script::PathWatch watch;
    watch.networkKey = path::kNetwork;
    std::copy(std::begin(scene.probe), std::end(scene.probe), watch.probe);
    for (const auto& part : script::PathScript(path::kScript, path::kScriptParts, watch))
        c.Add(part.key, part.name, part.bytes);
    AddPlacedObject(d, world, path::kZoneObject, {{path::kZone, 19}, {path::kScript, 0}}, {0, 0, 0}, "pathzone");

    // The colour track: no target object, so its values go to the world's
    // ambience; first to second, second back to the first (the second-last
    // event blends towards event 0), looping.
    anib::TrackListLayout list;
    const uint16_t frames = uint16_t(scene.colourSeconds / list.frameDelay + 0.5f);
    anib::TrackLayout colours;
    colours.kind = 8;
    colours.flags = 0x0100 | 0x0200;
    colours.param = path::kBackColourChannel;
    auto colour = [](uint32_t packed) { return [=](anib::ResourceBuilder& b) { b.U32(packed).U32(0).U32(0); }; };
    colours.events = {anib::KindEvent(false, 0, frames, colour(scene.clearColours[0])),
                      anib::KindEvent(false, 0, frames, colour(scene.clearColours[1])),
                      anib::KindEvent(false, 0, 0, colour(scene.clearColours[0]))};
    // The cube's track: along the path to its end, then straight back.
    const uint16_t moveFrames = uint16_t(scene.moveSeconds / list.frameDelay + 0.5f);
    anib::TrackLayout moves;
    moves.kind = 2;
    moves.flags = colours.flags;  // starts by itself and loops
    auto at = [](const float p[3]) { return [=](anib::ResourceBuilder& b) { b.F32(p[0]).F32(p[1]).F32(p[2]); }; };
    constexpr uint16_t kControlPoints = 0x0020;
    constexpr uint32_t kSegmentChain = 4;
    moves.events = {anib::KindEvent(false, kControlPoints, moveFrames,
                                    [&](anib::ResourceBuilder& b) {
                                        b.U32(kSegmentChain).U32(5);
                                        for (const auto& p : scene.pathPoints) b.F32(p[0]).F32(p[1]).F32(p[2]);
                                        b.F32(scene.pathKey);
                                        at(scene.cubePlace)(b);
                                    }),
                    anib::KindEvent(false, 0, moveFrames, at(scene.pathEnd)),
                    anib::KindEvent(false, 0, 0, at(scene.cubePlace))};
    list.tracks = {colours, moves};
    c.Add(path::kColourTrack, "pathcolour.ani", anib::TrackListFile(list));
    typesb::EventsLayout events;
    events.trackListKey = path::kColourTrack;
    events.objects = {path::kCubeObject};
    c.Add(path::kCubeEvents, "pathcube.eve", typesb::EventsFile(events));

    static_assert(path::kCubeMaterialList == path::kCubeGeometry + 4);
    AddColouredBox(d, path::kCubeGeometry, scene.cubeHalf, scene.cubeColour, "pathcube");
    typesb::VisualComponentLayout visual;
    visual.geometryKey = path::kCubeGeometry;
    visual.listKey = path::kCubeMaterialList;
    c.Add(path::kCubeVisual, "pathcube.vii", typesb::VisualComponentFile(visual));
    AddPlacedObject(d, world, path::kCubeObject, {{path::kCubeVisual, 3}, {path::kCubeEvents, 13}},
                    {scene.cubePlace[0], scene.cubePlace[1], scene.cubePlace[2]}, "pathcube");

    SunAboveInFront(d, world, path::kSunLight, path::kSunObject, "pathsun");
    WriteSeenWorld(d, world, scene.camera, path::kWorld, demo::kPathList, "path");
}

bool WriteDemoData(const std::string& folder) {
    DemoData data;
    AddTexts(data);
    AddLinks(data);
    AddSwapTable(data);
    AddConfiguration(data);
    AddUniverse(data);
    AddWorldContainer(data);
    AddStartWorld(data);
    AddLandscapeWorld(data);
    AddLightingWorld(data);
    AddActorWorld(data);
    AddNavigationWorld(data);
    AddPhysicsWorld(data);
    AddViewsWorld(data);
    AddVisualSwapWorld(data);
    AddSpringWorld(data);
    AddViewPointWorld(data);
    AddMaterialsWorld(data);
    AddSeaWorld(data, sea::kCpu, false);
    AddSeaWorld(data, sea::kGpu, true);
    AddPathWorld(data);
    return Write(data, folder);
}

namespace demo {

double CurveToneDistance() {
    return std::sqrt(double(kCharacterPlace[0]) * kCharacterPlace[0] + double(kCharacterPlace[1]) * kCharacterPlace[1] +
                     double(kCharacterPlace[2]) * kCharacterPlace[2]);
}

std::vector<uint8_t> KeyedMovieFile() {
    AviMovie m;
    m.width = 64;
    m.height = 40;
    m.picturesPerSecond = 10;
    m.alpha = true;
    const uint32_t pictures = uint32_t(kKeyedMovieSeconds * m.picturesPerSecond);
    for (uint32_t i = 0; i < pictures; ++i)
        m.pictures.push_back(AviPicture(m, kKeyedMovieYCbCr[0], kKeyedMovieYCbCr[1], kKeyedMovieYCbCr[2], 255,
                                        kKeyedMovieRightAlpha));
    m.soundRate = 48000;
    m.soundChannels = 2;
    m.sound = SineSamples(m.soundRate, m.soundChannels, kKeyedMovieTone, 0.5, uint32_t(kKeyedMovieSeconds * m.soundRate));
    return BuildAviFile(m);
}

}  // namespace demo

}  // namespace qeltest
