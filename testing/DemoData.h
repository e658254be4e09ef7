#pragma once
// The demo data folder of the game program: "data.inf", the common container
// (texts, a link, a swap table, the target configuration, the start world)
// and the world's own container with its objects and their components, one
// of each engine type the world reader builds. Written by qel_make_demo_data
// and by the program tests, so that both run the same data.

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

namespace demo {
constexpr uint32_t kStartList = 0x00200001;  // the start world list (".wol")
// The world list of the landscape alone, seen across the island to the
// horizon.
constexpr uint32_t kLandscapeList = 0x00200011;
// A world holding only a render-parameters component.
constexpr uint32_t kLightingList = 0x00201801;
// The world list of the acting character: a character whose actions
// component plays an action kit of two, switched by its script.
constexpr uint32_t kActorList = 0x00200021;
constexpr uint32_t kConfigText = 0x00010005;  // the target-configuration text
// The world list of the navigation demo: a character cube walks round a wall.
constexpr uint32_t kNavigationList = 0x00200041;
// The world list of the physics demo: a cube falls on a ramp, slides to a
// wall and, in the zone at its foot, makes a marker appear.
constexpr uint32_t kPhysicsList = 0x00201601;
// The world list of the views demo (occluder, bounding volumes).
constexpr uint32_t kViewsList = 0x00201A01;
// The world list of the visual-swap demo: the visual script functions on
// three boxes (screen rectangle, element mask, morph and lattice).
constexpr uint32_t kVisualSwapList = 0x00202901;
// The world list of the spring demo: a plate hung by one corner swings
// under gravity through its spring modifier.
constexpr uint32_t kSpringList = 0x00202C01;
// The world list of the view-point demo: a monitor shows what a view
// point behind it sees.
constexpr uint32_t kViewPointList = 0x00202D01;
// The world list of the materials demo (material animations on five boxes).
constexpr uint32_t kMaterialsList = 0x00202801;
// The world list of the sea: an Ocean visual's waves seen from above it.
constexpr uint32_t kSeaList = 0x00201741;
// The same sea drawn on its GPU path (passes into float targets, vertex
// texture fetch).
constexpr uint32_t kSeaGpuList = 0x00201751;
// The world list of the path demo (the clear colour's channel, a zone node).
constexpr uint32_t kPathList = 0x00202701;
// Type numbers the demo world's carrier object holds one component of.
// The output-bus demo: two group snapshots of equal priority offer echoes
// to bus 1, A weighed by its fade factor of 0.25 and B by 1; a tone in
// group 9 sends to the bus two track steps after they start, quiet enough
// that its edges and its long tail stay out of other tones' measures.
constexpr double kBusToneHz = 4600;
constexpr double kBusToneLevel = 0.1;
constexpr float kBusFadeA = 0.25f;
constexpr float kBusEchoDelay[2] = {0.1f, 0.35f};    // A's, B's (seconds)
constexpr float kBusEchoFeedback[2] = {0.2f, 0.7f};  // A's, B's
constexpr uint16_t kComponentTypes[] = {0, 4, 6, 7, 8, 13, 28, 31, 37};
// The script component counts frames in its watched variables
// (testing/ScriptSamples.h).
constexpr uint32_t kScriptComponent = 0x06000000;
// Where the spot light whose shaft hangs in the view stands (its shaft
// opens towards the world's +x, a unit long).
constexpr float kShaftPosition[3] = {122.9f, 129.4f, 210.0f};
// With "-cfg-define DEMO_STILLS" the game core's start-up and wait stills
// (its fixed keys) show columns 16 texels wide of these two colours
// (0xRRGGBB), first at the left; 64 x 64, so they fill a wide screen.
constexpr uint32_t kStartStillKey = 0x1DC02994, kWaitStillKey = 0x1DC029AF;
constexpr uint32_t kStillColumns[2] = {0xF0D020, 0x5020A0};
// With "-cfg-define DEMO_MOVIES" the stills as with DEMO_STILLS, and the
// game core's logo movie (its two keys) is a movie by key in the common
// container: an AVI file of 64 x 40 pictures with alpha, 10 a second for
// kKeyedMovieSeconds, one colour (Y, Cb, Cr: red) opaque in the left half
// and kKeyedMovieRightAlpha in the right, its sound a stereo sine of
// kKeyedMovieTone Hz at half the full scale, 48,000 frames a second.
constexpr uint32_t kLogoMovieKeys[2] = {0x1DC0299F, 0x1DC029A0};
constexpr double kKeyedMovieSeconds = 4.0;
constexpr uint8_t kKeyedMovieYCbCr[3] = {81, 90, 240};
constexpr uint8_t kKeyedMovieRightAlpha = 128;
constexpr double kKeyedMovieTone = 500.0;
std::vector<uint8_t> KeyedMovieFile();
// The cube's material reads its visual's instance colour (red in the low
// byte): white, which leaves it as its texture is, until the demo's start
// script recolours it (green halved, red and blue kept).
constexpr uint32_t kCubeInstanceColour = 0xFFFFFFFFu;
constexpr uint32_t kCubeRecolour = 0xFFFF80FFu;
// The start world's sound bank plays its tone (half of full scale) from
// this many seconds of the world's time for that long, then its script
// stops it.
constexpr double kBankToneHz = 660.0;
constexpr float kBankPlayAt = 0.25f, kBankPlayFor = 0.75f;
// The start world's character plays its own bank's tone (half of full
// scale) by an animation bank event at each cycle's start for this long.
constexpr double kEventBankToneHz = 2100.0;
constexpr float kEventBankPlayFor = 0.5f;
// The actor world's actor: its first action's timeline marker starts its
// bank's tone (half of full scale) this far into the action and stops it
// at the marker's end.
constexpr double kActorCueToneHz = 2700.0;
constexpr float kActorCueAt = 0.1f, kActorCueFor = 0.5f;
// The start world's sound area: its own object, the listener, stands a
// quarter of the way across a passage between the regions of two tones
// (half of full scale each); region A's sounds at three quarters, B's at
// one quarter.
constexpr double kAreaToneHz[2] = {600.0, 900.0};
constexpr float kAreaProgression = 0.25f;
// The start world's sound linker: its script starts entry A, then moves to
// entry B at once (B starting with no delay, A ended); tones at half of
// full scale, centred.
constexpr double kLinkerToneHz[2] = {1200.0, 1500.0};
constexpr float kLinkerStartAt = 0.5f, kLinkerMoveAfter = 1.0f;
// B fades in along its curve: from this many decibels to 0, linear, over
// the fade's seconds.
constexpr float kLinkerFadeInFromDb = -40.0f, kLinkerFadeInSeconds = 0.5f;
// B's tone carries a cue labelled "beat1" this far in, which the script
// logs as B's voice passes it.
constexpr float kLinkerMarkerAt = 1.0f;
// The start world's placed channels: a bank plays, once, a two-channel
// tone (one frequency a channel, each at half of full scale, in the top
// group) whose channels follow two objects kPlacedChannelDistance units
// from microphone 0 (at the origin), channel 0's east of it, channel 1's
// ahead (north); its pan modifier pans each channel from where it is
// (channel 0 to the right, channel 1 centred: it is ahead), and its
// rolloff (the defaults) lowers each by its own distance. The bank's
// object, where the sound is, stands south-west of the microphone, off
// the axis (x) of the sound's cone: the cone lowers both channels along
// its curve, from 0 dB at its inner cosine to kPlacedConeOuterDb at its
// outer cosine, by where the microphone is between them.
constexpr double kPlacedToneHz[2] = {3300.0, 3900.0};
constexpr float kPlacedChannelDistance[2] = {10.0f, 84.0f};
constexpr float kPlacedOwner[3] = {-10.3f, -10.9f, 0.0f};
constexpr float kPlacedConeCos[2] = {0.867f, 0.506f};  // inner, outer
constexpr float kPlacedConeOuterDb = -6.0f;
// A second bank (at the microphone, without a cone) places its tone's
// channels by channel localizers: channel 0 on the east object, channel 1
// between the north object and a nearer one kChannelLocalizedNear units
// ahead, pulled in to that one's distance. Panned and lowered as above.
constexpr double kChannelLocalizedToneHz[2] = {3600.0, 4200.0};
constexpr float kChannelLocalizedNear = 30.0f;
// The start world's speaker-levels bank (at the microphone) plays, once,
// a two-channel tone (half of full scale a channel) through its speaker
// levels alone, the pan law off: per channel the levels (mB) of feeds 1-4,
// which the demo's settings reroute to the front left, front right, back
// left and back right speakers (a stereo output has the front two).
constexpr double kSpeakerLevelsToneHz[2] = {5700.0, 6300.0};
constexpr int32_t kSpeakerLevels[2][4] = {{-10000, -600, 0, -10000}, {-300, -1200, -10000, 0}};
// The curve-modifier tone (half of full scale, in the top
// group, once): written at kCurveToneHz, its pitch multiplied by
// kCurveTonePitch; its level falls in a straight line from 0 dB at the
// microphone to kCurveToneFarDb at kCurveToneFar units, heard from the
// character, this far from microphone 0 (which stays at the origin).
constexpr double kCurveToneHz = 4400.0, kCurveTonePitch = 1.5;
constexpr double kCurveToneFarDb = -30.0, kCurveToneFar = 1000.0;
double CurveToneDistance();
// The random cross-fade's two entries and its curve's floor (0 dB down to it).
constexpr double kCrossFadeToneHz[2] = {11400.0, 12600.0};
constexpr float kCrossFadeFloorDb = -30.0f;
constexpr double kCrossFadeLevel = 0.3;
constexpr uint32_t kCrossFadeEntryFrames = 3 * 48000;  // each entry's length
// The streamed sequence's blank entry, between its second and third tone.
constexpr float kStreamedSequenceBlankSeconds = 0.25f;
// The streamed sequence of resident tones (0.5 s each at 0.4, back to back).
constexpr double kResidentSequenceToneHz[3] = {16200.0, 16800.0, 17400.0};
// The beat sequence: three bars of one clock period each (95616 frames at
// 48 kHz), one tone a bar at kBeatLevel; its table plays bar 0, bar 1
// twice (the beat loop) and bar 2.
constexpr double kBeatToneHz[3] = {13800.0, 14400.0, 15000.0};
constexpr uint32_t kBeatBarFrames = 95616;
constexpr double kBeatLevel = 0.3;
// The start world's clustered sound: its script registers three sources
// at microphone 0 a step of world time apart, moves the third away into
// the switch's second value, unregisters the second and third and stops
// it. One source plays its own tone; from two in a cluster one crowd tone
// plays at their centre instead, kClusterGainPerSource dB louder for each
// source past two (the tones at kClusterLevel of full scale).
constexpr double kClusterToneHz[2] = {5100.0, 7800.0};  // own, crowd
constexpr double kClusterLevel = 0.3;
constexpr float kClusterPlayAt = 0.5f, kClusterStep = 1.0f;
constexpr double kClusterGainPerSource = 1.25;
}  // namespace demo

// The demo's camera as its viewports store it: four rows (the view's x, its
// y, which the screen shows as down, the way it looks, its place) and the
// full view angle the viewports keep.
struct DemoCamera {
    float rows[16];
    float viewAngle;
};
DemoCamera DemoViewCamera();
// Where a world point lands on the game's 1280 x 800 screen seen through
// the demo camera: its full view angle across the output rectangle's width
// (1280, from y 40, 720 high).
struct DemoScreenPoint {
    float x, y;
};
DemoScreenPoint ProjectOnDemoScreen(const float point[3]);
// The landscape world's camera.
DemoCamera DemoAcrossCamera();

// The waving character: its place in the world, its lean about x (its
// rotation's rows are (1, 0, 0), (0, cos, sin), (0, -sin, cos)), the arm's
// box (half width, its shoulder's y in the character's frame, its length
// along -y), the arm's joint in the wave's animation and that animation.
struct DemoCharacter {
    float position[3];
    float lean;
    float armHalfWidth, shoulder, armLength;
    uint32_t armJoint;
    std::vector<uint8_t> wave;
};
DemoCharacter DemoWavingCharacter();

// The acting character's two actions: the arm's turn about z in each (the
// same frame and arm as the waving character's), the game time at which
// its script switches from the first to the second, and the blend's frames.
struct DemoActor {
    float armAngles[2];
    float switchTime;
    uint32_t blendFrames;
};
DemoActor DemoActingCharacter();
// The character beside it that its animation component (type 14) swings:
// its place (lean and arm as the waving character's) and the arm's turn
// about z at the keys of its two-second cycle (a key a second).
struct DemoSwinger {
    float position[3];
    float keyAngles[3];
};
DemoSwinger DemoSwingingCharacter();
// Between the two, a character whose State component plays a tree its
// script builds (an anim node as the root, playing a list that holds the
// arm at armAngle): its place, the arm's angle and the time by which the
// script has built it.
struct DemoStater {
    float position[3];
    float armAngle;
    float buildTime;
};
DemoStater DemoStateCharacter();
// Below them a box whose top face a morph target raises: its centre in the
// world (no turn), its half size, how far the morph raises its -y face
// (up on the screen), and the game time at which its morpher's script
// starts the morph.
struct DemoMorpher {
    float position[3];
    float halfSize;
    float grow;
    float morphTime;
};
DemoMorpher DemoMorphingHead();

// What the sun (along the world's +y) throws the cube's shadow with: the
// cube's eight corners in the world and the plane of the ramp behind it (a
// point of it and its normal).
struct DemoShadowScene {
    float corners[8][3];
    float rampPoint[3], rampNormal[3];
};
DemoShadowScene DemoCubeShadowScene();

// The caption the demo's script shows with the demo font: its text with
// its markup, where it stands (fractions of the view from its top left
// corner), its wrap width (a fraction of the view's width), its scale, its
// box's margin in pixels and colour and the two colours of its words.
struct DemoCaption {
    std::string text;
    float x, y, wrap, scale;
    int margin;
    uint32_t boxColour, firstColour, secondColour;  // 0xAARRGGBB, 0xRRGGBB
};
DemoCaption DemoCaptionText();

// The particle fountain: where its object stands, its speeds up (along
// the world's z, toward the demo camera) and outward, its gravity, its
// sprites' size and the colours of its two stages (0xAARRGGBB).
struct DemoFountain {
    float position[3];
    float upSpeed, outSpeed, gravity, size;
    uint32_t firstColour, secondColour;
};
DemoFountain DemoFountainSetup();

// The global zone beside the fountain that pulls its drops: its centre,
// radius and strength, the zone group and mask the fountain selects.
struct DemoFountainZone {
    float centre[3];
    float radius, strength;
    uint32_t group, mask;
};
DemoFountainZone DemoFountainZoneSetup();

// The start world's own lighting, handed to the renderer by its
// render-parameters component: clear and ambient colours (0xRRGGBB), and
// its fog's colour, density and start.
struct DemoLighting {
    uint32_t clearColour, ambientColour, fogColour;
    float fogDensity, fogStart;
};
DemoLighting DemoLightingSetup();

// The lightning arc: its two ends in the world, its radius amplitude,
// ribbon half-width and colour (0xAARRGGBB, added over the scene).
struct DemoLightning {
    float from[3], to[3];
    float amplitude, width;
    uint32_t colour;
};
DemoLightning DemoLightningSetup();
// The trail: an object that its script moves forward by a step and turns
// every frame, so that it goes round a circle (centre, radius), leaving a
// flat ribbon of the given half-width and colour (0xAARRGGBB,
// alpha-blended) behind it.
struct DemoTrail {
    float centre[3];
    float radius, step, halfWidth;
    uint32_t colour;
};
DemoTrail DemoTrailSetup();
// The bone trail the same object draws: a ribbon upright above its path
// (straddling a point offset above the object), its width and its colour.
struct DemoBoneTrail {
    float offsetZ, width;
    uint32_t colour;
};
DemoBoneTrail DemoBoneTrailSetup();
// The sparkles riding with the same object: particles in its space that
// follow it round its circle, born on a ring about it and rising slowly;
// the ring's radius, their rise, life, size and colour.
struct DemoTrailRiders {
    float radius, riseSpeed, life, size;
    uint32_t colour;
};
DemoTrailRiders DemoTrailRidersSetup();
// The sparks: particles spiralling outward, each drawing a trail; where
// they are born, their outward and turning speeds, life, width and colour.
struct DemoSparks {
    float position[3];
    float outSpeed, turnSpeed, life, width;
    uint32_t colour;
};
DemoSparks DemoSparksSetup();
// The transfer: one particle component of two sub-systems. The first
// bursts outward from where the object stands, in the plane facing the
// camera; each of its particles, as it dies, is taken over by the second
// (its id takeOverId), which emits none of its own and turns them from
// the burst's colour to its own. Their outward speed, the lives in each,
// the sprites' size and the two colours (0xAARRGGBB).
struct DemoTransfer {
    float position[3];
    float outSpeed, burstLife, takeOverLife, size;
    uint8_t takeOverId;
    uint32_t burstColour, takeOverColour;
};
DemoTransfer DemoTransferSetup();
// The particle cloud: an inline-generator particle component (its data
// version 49) of violet sprites born still in a sphere, and the script on
// its object that sets its particle maximum to 0 after the delay (seconds).
struct DemoParticleCloud {
    float position[3];
    float radius, size, delay;
    uint32_t colour;  // 0xAARRGGBB
};
DemoParticleCloud DemoParticleCloudSetup();
// The mesh particles: boxes drawn as instances of one geometry, rising
// from where the object stands; the box's half size, their rising speed,
// life and colour (0xRRGGBB).
struct DemoMeshBits {
    float position[3];
    float half, riseSpeed, life;
    uint32_t colour;
};
DemoMeshBits DemoMeshBitsSetup();
// The stage sprites: camera-facing quads drawn with their stage's
// material (a flat textured one) instead of the particle effect, rising
// from where the object stands; their size, rising speed, life and the
// texture's colour (0xRRGGBB).
struct DemoStageSprites {
    float position[3];
    float size, riseSpeed, life;
    uint32_t colour;
};
DemoStageSprites DemoStageSpritesSetup();
// The soft puff: pale grey soft particles (faded where the scene lies close
// behind them) drifting up from where the object stands; their size,
// rising speed, life and colour (0xAARRGGBB).
struct DemoSoftPuff {
    float position[3];
    float size, riseSpeed, life;
    uint32_t colour;
};
DemoSoftPuff DemoSoftPuffSetup();
// The cell-blended sprites: camera-facing quads (flag 0x200000 with cell
// animation) of the first cell of a two-cell atlas, mixed with the second
// by how far each particle is into its cell at the cell rate (cells a
// second), rising from where the object stands; their size, rising speed
// and life, and the two cells' colours (0xRRGGBB).
struct DemoCellBlend {
    float position[3];
    float size, riseSpeed, life, cellFps;
    uint32_t firstCell, secondCell;
};
DemoCellBlend DemoCellBlendSetup();
// The sheet sprites: camera-facing quads (render mode 4) drawn with a
// textured material whose texture is a sheet of cols x rows cells, each a
// colour of its own (0xRRGGBB); every particle steps through the cells at
// the cell rate (cells a second) from the first as it ages.
// Launched up the screen from where the object stands, their stage's
// curves turn their velocity about the world's z by up to `turn` degrees,
// push them sideways by `offset` a step falling to -`offset` over the
// life, scale their spin (spin range from half `spin` to `spin`) from
// `spinScale[0]` to `spinScale[1]` and grow their size by the size
// factors from `grow[0]` to `grow[1]`. Where its generator and the world
// container holding it are kept.
struct DemoSheetSprites {
    float position[3];
    float size, speed, life, cellFps, turn, offset, spin;
    float spinScale[2], grow[2];
    uint16_t cols, rows;
    std::vector<uint32_t> cells;
    uint32_t generator, container;
};
DemoSheetSprites DemoSheetSpritesSetup();
// The other effect kinds, in the sky between the posts and the menu: a
// line (added over what lies behind), a glow (flare, facing the screen)
// and a lasso (alpha-blended), their ends or place in the world and their
// colours (0xAARRGGBB).
struct DemoShapes {
    float lineFrom[3], lineTo[3];
    uint32_t lineColour;
    float flare[3], flareSize;
    uint32_t flareColour;
    float lassoFrom[3], lassoTo[3];
    uint32_t lassoColour;
};
DemoShapes DemoShapesSetup();
// The navigation demo seen from straight above: the ground (a flat grid
// of unit cells whose collision mesh leaves the wall's footprint out), the
// wall standing in that footprint, where the cube starts and where it is
// sent, the agent radius of the layer its script builds and the cube's
// half side. Its log names each node it reaches: "nav node <i> (x, y, z)".
struct DemoNavigationScene {
    DemoCamera camera;
    float groundMin[2], groundMax[2], groundZ;
    float wallMin[2], wallMax[2], wallHeight;
    float start[3], goal[3];
    float radius;
    float cubeHalf;
    uint32_t cubeColour, wallColour, groundColour;  // 0xRRGGBB of their textures
};
DemoNavigationScene DemoNavigation();

// The physics demo seen from the side: the ground's top at z 0, a ramp
// (a slab turned about y, its top sloping down toward +x), a wall whose
// face looks toward -x, the cube dropped above the ramp with a sphere of
// its half side as its dynamics shape, and the zone at the wall's foot
// (an axis box) with the marker above it.
struct DemoPhysicsScene {
    DemoCamera camera;
    float groundMin[3], groundMax[3];
    float rampCentre[3], rampHalf[3], rampAngle;  // radians, about y
    float wallMin[3], wallMax[3];
    float cubeStart[3], cubeHalf;
    float zoneCentre[3], zoneHalf[3];
    float markerPlace[3], markerHalf;
    uint32_t groundColour, rampColour, wallColour, cubeColour, markerColour;  // 0xRRGGBB
    // A rope of ropeLinks cubes hung from a post's foot by a flexible
    // chain, laid out sideways (along +x) so that it swings down.
    float ropePost[3], ropeSegment, ropeLinkHalf;
    uint32_t ropeLinks, ropeColour;
};
DemoPhysicsScene DemoPhysics();

// The sea world: its camera, a few metres above the sea level, looking
// across the water and a little down.
struct DemoSeaScene {
    DemoCamera camera;
    float seaLevel;
};
DemoSeaScene DemoSea();

// The views demo, seen from the side as the physics demo is: an occluder
// (an invisible upright wall, occluderMin to occluderMax in the world, its
// object at the origin) in a sector whose occlusion is on, target A behind
// it and target B beside it, boxes of half side targetHalf with bounding
// volumes of their own. A's script moves it to movedTo after a while.
struct DemoViewsScene {
    DemoCamera camera;
    float occluderMin[3], occluderMax[3];
    float targetA[3], targetB[3], movedTo[3], targetHalf;
    uint32_t targetColour;  // 0xRRGGBB
    // A visual farm of the target's box at farmPlace, its instances moved
    // along x by farmX.
    float farmPlace[3], farmX[3];
    // Above it a farm of a box of batchFarmColour (0xRRGGBB) drawn through
    // mesh lists, its instances along x.
    float batchFarmPlace[3], batchFarmX[4];
    uint32_t batchFarmColour;
};
DemoViewsScene DemoViews();

// The path demo: a colour track without a target object runs the clear
// colour (the world's ambience channel 100) from the first colour to the
// second and back, each way in colourSeconds, behind a cube. The object
// "pathzone" at the origin holds an event zone (an axis box of half side
// zoneHalf) and is the one node of a world-level network; its script logs
// "path node N" every quarter second, N the network's node at the probe.
// The cube's position track runs it from cubePlace along a control-point
// path (two cubic segments through the stored pathPoints, the first ending
// at the time key pathKey) to pathEnd in moveSeconds, and straight back in
// as long, looping.
struct DemoPathScene {
    DemoCamera camera;
    float cubePlace[3], cubeHalf;
    float pathEnd[3];
    float pathPoints[5][3];  // two handles, the junction, two handles
    float pathKey;
    float moveSeconds;
    uint32_t cubeColour;       // 0xRRGGBB
    uint32_t clearColours[2];  // packed as the track stores them (the device clears red from the low byte)
    float colourSeconds;
    float zoneHalf;
    float probe[3];  // inside the zone, outside the 0.1 box of an object without component boxes
};
DemoPathScene DemoPath();

// The visual-swap demo: three boxes of one size in a row before the
// physics demo's camera, lit by a sun from above in front. The script on
// the first logs its rectangle in viewport 0; after the waiting rounds the
// second's top rises by raise through its morph target and the third's by
// about raise through its lattice's upper control points.
struct DemoVisualSwapScene {
    DemoCamera camera;
    float boxHalf;
    float rectBox[3], morphBox[3], latticeBox[3];  // centres
    uint32_t rectColour, morphColour, latticeColour;  // 0xRRGGBB
    float raise;
    float latticeHalf;  // the lattice's half size, a little over the box's
};
DemoVisualSwapScene DemoVisualSwap();

// The spring demo: a square plate of side `side` facing the side camera,
// modelled level to the right of and below its top-left corner (the
// pivot, mass 0), its other corners of mass 1 held by springs along its
// edges and diagonals. Under the modifier's gravity it swings about the
// pivot, past the point straight below it: only a simulated plate ever
// shows left of the pivot.
struct DemoSpringScene {
    DemoCamera camera;
    float pivot[3];
    float side;
    uint32_t colour;  // 0xRRGGBB
};
DemoSpringScene DemoSpring();

// The view-point demo: before the side camera a monitor (a flat board
// facing it, half sizes monitorHalf) whose material's texture is the
// target of a view point behind the camera, which looks back at a box of
// its own colour further behind. The camera cannot see the box: its
// colour shows on the screen only through the monitor.
struct DemoViewPointScene {
    DemoCamera camera;
    float monitor[3];
    float monitorHalf[2];  // across (x) and up (z)
    float viewPoint[3];
    float box[3];
    float boxHalf;
    uint32_t boxColour;  // 0xRRGGBB
    // A mirror (a view point of type 4) the monitor's size right of it,
    // facing the camera, wears the camera's view reflected in its plane:
    // a green box behind the camera on its right, which nothing else sees.
    float mirror[3];
    float mirrorBox[3];
    float mirrorBoxHalf;
    uint32_t mirrorBoxColour;
};
DemoViewPointScene DemoViewPoint();

// The start world's panel: a board lying face up beside the cube (half
// its side), which wears the picture of a view point straight above the
// cube looking down at it (top of the picture towards the screen's top).
struct DemoCubePanel {
    float board[3];
    float half;
    float viewPoint[3];
    float fieldOfView;
    uint32_t side;  // the picture's size in texels
};
DemoCubePanel DemoCubePanelScene();

// The materials demo: five white boxes in a row before the views demo's
// camera (box 4 blue), each with a geometry of its own; boxes 0 and 1 share
// list A, 2 and 3 list B, box 4 has list C (testing/ScriptMaterialsSample.h
// tells what the script does to them).
struct DemoMaterialsScene {
    DemoCamera camera;
    float boxes[5][3];
    float half;
    uint32_t blue;  // 0xRRGGBB of list C
};
DemoMaterialsScene DemoMaterials();

// Writes the whole folder; false when a file cannot be written.
bool WriteDemoData(const std::string& folder);

}  // namespace qeltest
