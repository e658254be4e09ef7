/*
 * Holds two independent helpers. One reads a list of countries from a YAML file and checks each
 * item before adding it. The other turns short command line options into their long forms,
 * decoding Base64 of UTF-16LE where the table asks for it and encoding the text anew. Neither
 * returns a result: a bad country file is logged, and a value that cannot be decoded is skipped.
 */
#include "launcher/controllers/Resource.h"

#include <fstream>
#include <vector>

#include "hv/common/Base64.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/ConfigNodes.h"

namespace launcher::controllers {

using hv::common::String;
using hv::configuration::Element;

Resource::Resource(hv::common::SharedPtr<Configuration> configuration) : m_configuration(std::move(configuration)) {}

void Resource::LoadCountryList(hv::common::IArray<Country>& countries) const
{
    const String& path = m_configuration->countryListPath;
    std::ifstream in;
    hv::common::File::OpenForReading(path, in);
    if (!in.is_open()) {
        HV_LOG_ERROR << "Failed to open countrylist file " << path;
        return;
    }
    hv::configuration::YamlConfiguration file;
    if (!file.Load(in)) {
        HV_LOG_ERROR << "Failed to parse countrylist file " << path;
        return;
    }
    const Element& root = file.GetRoot();
    if (root.GetType() != Element::kList) {
        HV_LOG_ERROR << "Root element in country list should be a list";
        return;
    }
    // Items are added as they pass, so a bad item at index 2 ends the loop with the first two
    // already in the array. The array is not cleared beforehand either, and what the caller had in
    // it stays.
    for (unsigned i = 0; i < root.GetListCount(); ++i) {
        ElementPtr item;
        root.GetListItem(i, item);
        if (!IsMap(item)) {
            HV_LOG_ERROR << "Country list element " << i << " wrong type, should be keyvalue type";
            return;
        }
        const ElementPtr name = Child(item, "name");
        if (!IsScalar(name)) {
            HV_LOG_ERROR << "Country list element " << i << " has no key \"name\" or value is not scalar";
            return;
        }
        const ElementPtr code = Child(item, "code");
        if (!IsScalar(code)) {
            HV_LOG_ERROR << "Country list element " << i << " has no key \"code\" or value is not scalar";
            return;
        }
        countries.Add(Country{name->GetScalar(), code->GetScalar()});
    }
}

namespace {

struct ShortOption {
    const char* shortName;
    const char* longName;
    // The first copies the value unchanged, the second decodes and encodes it again, and the third
    // also removes a leading program path.
    enum { kAsIs, kUtf16, kUtf16Arguments } conversion;
};

constexpr ShortOption kShortOptions[] = {
    {"prodid", "kesto_product_id", ShortOption::kAsIs},
    {"gameversion", "kesto_game_version", ShortOption::kAsIs},
    {"lng", "kesto_language_code", ShortOption::kAsIs},
    {"kestocookie", "kesto_cookie", ShortOption::kAsIs},
    {"gameexe", "kesto_exe_path", ShortOption::kUtf16},
    {"gamewdir", "kesto_working_directory", ShortOption::kUtf16},
    {"gameargs", "kesto_arguments", ShortOption::kUtf16Arguments},
};

// Base64 of UTF-16LE text closed by a zero unit, to the text. False when the
// value does not decode.
bool DecodeUtf16Value(const String& value, String& text)
{
    const std::string_view base64 = value.Utf8View();
    std::vector<uint8_t> bytes(hv::common::Base64::DecodedSizeBound(base64.size()));
    const size_t n = hv::common::Base64::DecodeBytes(base64.data(), base64.size(), bytes.data(), bytes.size());
    // No bytes from a non-empty value means it did not decode; an empty value is valid and gives
    // an empty text.
    if (n == 0 && !base64.empty())
        return false;
    text.Clear();
    // Under two bytes there is not even the closing unit.
    if (n < 2)
        return true;
    // Halving gives the number of units, and one is taken off for the closing zero: six bytes hold
    // three units, so two are text. An odd last byte is lost in the division.
    text = FromUtf16Le(bytes.data(), n / 2 - 1);
    return true;
}

} // namespace

void TranslateShortArguments(hv::common::CommandLine& commandLine)
{
    for (const ShortOption& option : kShortOptions) {
        const String shortName(option.shortName);
        if (!commandLine.HasArgument(shortName))
            continue;
        const String value = commandLine.GetString(shortName, String());
        // A long option already given wins: AddArgument leaves it.
        if (option.conversion == ShortOption::kAsIs) {
            commandLine.AddArgument(String(option.longName), value);
            continue;
        }
        String text;
        if (!DecodeUtf16Value(value, text))
            continue;
        // The search starts at 1 to pass the opening quote. In "C:/g/a.exe" -x the closing quote
        // is at 11, and the text from 12 on is kept, including its leading space. If no such quote
        // is found the text stays whole.
        if (option.conversion == ShortOption::kUtf16Arguments) {
            // The program path in quotes comes first; only what follows it
            // is the game's arguments.
            const int32_t quote = text.Length() > 1 ? text.Find('"', 1) : -1;
            if (quote >= 0)
                text = text.Substring(static_cast<uint32_t>(quote) + 1);
        }
        // The long option carries Base64 as well, but made from the String instead of the UTF-16LE
        // bytes.
        commandLine.AddArgument(String(option.longName), hv::common::Base64::Encode(text));
    }
}

} // namespace launcher::controllers
