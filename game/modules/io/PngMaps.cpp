/*
 * Carries simulation maps to and from PNG images through libpng. WritePngSimulationMap and
 * ReadPngSimulationMap handle the 512 x 512 maps whose file names come from kNames; WritePngMap
 * and ReadPngMap take a caller's name and a power-of-two size. All four go through PngImage, which
 * stores the rows bottom up, and swap the bytes of 16-bit samples, as PNG keeps the high byte
 * first. Without a simulation the writers store zeros and the readers only check the image.
 */
#include "modules/io/PngMaps.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "modules/io/Archive.h"
#include "modules/io/SavegameThread.h"

namespace TolmIO {

namespace {

struct NamedMap {
    int32_t key;
    const char* name;
};
// Keys 0 and 6 share one name and therefore one file in a folder. A key that is not listed, such
// as 1 or 16, has no image: writing it is skipped with kOk, reading it gives kCannotOpen.
constexpr NamedMap kNames[] = {
    {0, "TerrainSurfaceHeight"}, {5, "TerrainHeight"},     {6, "TerrainSurfaceHeight"}, {7, "WaterHeight"},
    {8, "SoftGroundQuantity"},   {9, "Temperature"},       {10, "SedimentQuantity"},    {11, "Ganja"},
    {12, "WaterOutFluxLeft"},    {13, "WaterOutFluxRight"}, {14, "WaterOutFluxUp"},     {15, "WaterOutFluxDown"},
    {18, "GanjaTime"},           {19, "GanjaFire"},        {20, "GanjaTimeFire"},       {21, "GanjaRandom"},
};

// Has to agree with kSimulationMapElements: blocks are sized and swapped by that count but written
// and checked as kSide x kSide.
constexpr uint32_t kSide = 512;
// Images beyond this are not read: maps are at most 2^15 a side here, and
// the block must stay well inside memory.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// libpng requires that an error handler does not return. The jump lands in the setjmp branch of
// PngImage::Write or Read, which frees the libpng structures and returns false.
void OnError(png_structp png, png_const_charp message)
{
    std::fprintf(stderr, "[Tolm] PNG: %s\n", message != nullptr ? message : "error");
    std::longjmp(png_jmpbuf(png), 1);
}
// Given so that warnings stay silent; with a null handler libpng prints them itself.
void OnWarning(png_structp, png_const_charp) {}

// The io pointer is the vector that Write passes to png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Must be there although it does nothing: for a null flush function libpng falls back on its stdio
// one, which would treat the vector as a FILE.
void NoFlush(png_structp) {}

// Works in place and is its own inverse, so writers and readers share it: the bytes 34 12 become
// 12 34.
void SwapSamples(uint8_t* bytes, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
        std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

std::string ImagePath(const std::string& folder, const char* name)
{
    return folder + name + ".png";
}

} // namespace

const char* SimulationMapName(int32_t mapKey)
{
    for (const NamedMap& m : kNames)
        if (m.key == mapKey)
            return m.name;
    return nullptr;
}

// Encodes into memory first, so an encoding error never touches the file at the path. Fits only 8
// or 16 bits a channel, in grey or RGBA.
bool PngImage::Write(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, int bitDepth,
                     int colourType, ReplacingFiles* together)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Both vectors are made before the setjmp, so a jump out of a later libpng call does not skip
    // their destructors.
    std::vector<uint8_t> encoded;
    std::vector<png_bytep> rows(height);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &encoded, &Append, &NoFlush);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const size_t channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    const size_t rowBytes = size_t{width} * channels * size_t(bitDepth / 8);
    // Turns the map upside down: with height 512, image row 0 is memory row 511. Read applies the
    // same turn, so a round trip restores the order. The const_cast only suits libpng's row type;
    // writing does not change the pixels.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + size_t{height - 1 - y} * rowBytes);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Within a group the file is only added here; otherwise it is written at once.
    if (together != nullptr)
        return together->Add(path, encoded.data(), encoded.size());
    return WriteFileReplacing(path, encoded.data(), encoded.size());
}

// Use out only after true: its size fields are filled before the later checks can still fail.
bool PngImage::Read(const std::string& path, PngPixels& out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Serves both failures, as info is also null when png is, and libpng accepts a null structure
    // here.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        out.bytes.clear();
        return false;
    }
    png_init_io(png, file);
    // The eight signature bytes are already consumed from the file; without this libpng would look
    // for them again and fail.
    png_set_sig_bytes(png, 8);
    // Has to come before png_read_info, which raises an error for a larger header and so ends in
    // the setjmp branch.
    png_set_user_limits(png, 1u << 15, 1u << 15);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    // Sides within the limit can still multiply to too much: 32768 x 32768 is 2^30 pixels against
    // the allowed 2^26, while 8192 x 8192 is exactly 2^26 and passes.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        uint64_t{out.width} * out.height > kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    // Follows the file's own format, as no conversion is requested. Callers therefore check colour
    // type and bit depth before they use the bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.bytes.assign(rowBytes * out.height, 0);
    rows.resize(out.height);
    for (uint32_t y = 0; y < out.height; ++y)
        rows[y] = out.bytes.data() + size_t{out.height - 1 - y} * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// The element type picks the format: 1 gives 8-bit grey, 3 and 4 give 16-bit grey, 7 gives 8-bit
// RGBA. The type is judged before the key, so a bad type is reported even for a key without a
// name.
int32_t WritePngSimulationMap(const std::string& folder, int32_t mapKey, int32_t elementType, int32_t reduced,
                              ReplacingFiles* together)
{
    // A reduced map of type 7 or 8 is fetched as type 4 and becomes a 16-bit grey image;
    // ReadPngSimulationMap recognises that form by its depth.
    if (reduced != 0 && (elementType == 7 || elementType == 8))
        elementType = 4;
    int bitDepth = 0, colour = PNG_COLOR_TYPE_GRAY;
    if (elementType == 1) {
        bitDepth = 8;
    } else if (elementType == 3 || elementType == 4) {
        bitDepth = 16;
    } else if (elementType == 7) {
        bitDepth = 8;
        colour = PNG_COLOR_TYPE_RGBA;
    } else {
        return kBadMapType;
    }
    const char* name = SimulationMapName(mapKey);
    if (name == nullptr)
        return kOk;
    std::vector<uint8_t> block(size_t{ElementBytes(elementType)} * kSimulationMapElements, 0);
    if (SimulationAccess* simulation = GetSimulationAccess())
        simulation->CopyMap(mapKey, elementType, block.data());
    if (bitDepth == 16)
        SwapSamples(block.data(), kSimulationMapElements);
    // A map that cannot be stored is said so: the savegame would lack it.
    return PngImage::Write(ImagePath(folder, name), block.data(), kSide, kSide, bitDepth, colour, together)
               ? kOk
               : kCannotOpen;
}

int32_t ReadPngSimulationMap(const std::string& folder, int32_t mapKey, int32_t elementType)
{
    const char* name = SimulationMapName(mapKey);
    PngPixels image;
    if (name == nullptr || !PngImage::Read(ImagePath(folder, name), image))
        return kCannotOpen;
    // SetMap is given no size, and the swap below runs over a full map, so any other size has to
    // be refused before either.
    if (image.width != kSide || image.height != kSide)
        return kCannotOpen;
    int32_t type = elementType;
    if (image.colourType == PNG_COLOR_TYPE_RGBA) {
        if (image.bitDepth != 8 || (elementType != 7 && elementType != 8))
            return kCannotOpen;
    } else if (image.colourType == PNG_COLOR_TYPE_GRAY && image.bitDepth == 8) {
        if (elementType != 1)
            return kCannotOpen;
    } else if (image.colourType == PNG_COLOR_TYPE_GRAY && image.bitDepth == 16) {
        // Types 7 and 8 are accepted here because a reduced save stores them as 16-bit grey. The
        // data is then handed on as type 4, which is what the bytes hold.
        if (elementType != 3 && elementType != 4 && elementType != 7 && elementType != 8)
            return kCannotOpen;
        SwapSamples(image.bytes.data(), kSimulationMapElements);
        if (elementType == 7 || elementType == 8)
            type = 4;
    } else {
        return kCannotOpen;
    }
    if (SimulationAccess* simulation = GetSimulationAccess())
        simulation->SetMap(mapKey, type, image.bytes.data());
    return kOk;
}

// Copies the map under simulationKey into the store of mapKey and writes the same data as a grey
// image. Type 4 gives 16 bits; any other type gives 8 bits from the first byte of each element.
int32_t WritePngMap(const std::string& folder, const char* name, int32_t mapKey, int32_t elementType,
                    int32_t simulationKey, int32_t widthExp, int32_t heightExp, ReplacingFiles* together)
{
    // Checked before the shifts, for which a negative count would be undefined; the largest side
    // is 1 << 15 = 32768.
    if (widthExp < 0 || heightExp < 0 || widthExp > 15 || heightExp > 15)
        return kBadMapType;
    const uint32_t width = 1u << widthExp, height = 1u << heightExp;
    const bool wide = elementType == 4;
    std::vector<uint8_t> block(size_t{width} * height * (wide ? 2 : 1), 0);
    SimulationAccess* simulation = GetSimulationAccess();
    if (simulation != nullptr && ElementBytes(elementType) != 0) {
        // The simulation copies a whole 512 x 512 map whatever size is asked.
        const size_t elements = std::max(size_t{width} * height, size_t{kSimulationMapElements});
        // With exponents 8 and 8 the image has 65536 pixels, but the buffer still holds 262144
        // elements, since CopyMap fills that many.
        std::vector<uint8_t> copy(elements * ElementBytes(elementType), 0);
        const bool prepared = simulation->PrepareMap(mapKey, elementType, widthExp, heightExp);
        simulation->CopyMap(simulationKey, elementType, copy.data());
        // The store may be smaller or larger than the copy, so the shorter length counts; it is
        // given in words of four bytes.
        if (uint32_t* stored = simulation->MapStoreData(mapKey))
            std::memcpy(stored, copy.data(),
                        std::min(copy.size(), size_t{simulation->MapStoreWords(mapKey)} * 4));
        // Released only if PrepareMap answered true, and only after the store has been filled.
        if (prepared)
            simulation->ReleaseMap(mapKey);
        for (size_t i = 0; i < size_t{width} * height; ++i) {
            if (wide) {
                block[2 * i] = copy[2 * i];
                block[2 * i + 1] = copy[2 * i + 1];
            } else {
                block[i] = copy[i * ElementBytes(elementType)];
            }
        }
    }
    if (wide)
        SwapSamples(block.data(), size_t{width} * height);
    return PngImage::Write(ImagePath(folder, name != nullptr ? name : ""), block.data(), width, height,
                           wide ? 16 : 8, PNG_COLOR_TYPE_GRAY, together)
               ? kOk
               : kCannotOpen;
}

// A non-zero skip succeeds without opening the file, leaving the simulation as it was.
int32_t ReadPngMap(const std::string& folder, const char* name, int32_t simulationKey, int32_t widthExp,
                   int32_t heightExp, int32_t skip)
{
    if (skip != 0)
        return kOk;
    PngPixels image;
    if (!PngImage::Read(ImagePath(folder, name != nullptr ? name : ""), image))
        return kCannotOpen;
    // The block handed on must be what the map's size needs, whatever the
    // image's own size.
    const bool wide = image.colourType == PNG_COLOR_TYPE_GRAY && image.bitDepth == 16;
    if (image.colourType != PNG_COLOR_TYPE_GRAY || (image.bitDepth != 8 && !wide))
        return kCannotOpen;
    // Exponents 9 and 9, for example, accept only a 512 x 512 image.
    if (widthExp >= 0 && heightExp >= 0 && widthExp <= 15 && heightExp <= 15 &&
        (image.width != (1u << widthExp) || image.height != (1u << heightExp)))
        return kCannotOpen;
    if (wide)
        SwapSamples(image.bytes.data(), size_t{image.width} * image.height);
    // The depth of the image, not the caller, decides the element type: 4 for 16 bits, 1 for 8
    // bits.
    if (SimulationAccess* simulation = GetSimulationAccess())
        simulation->SetMap(simulationKey, wide ? 4 : 1, image.bytes.data());
    return kOk;
}

} // namespace TolmIO
