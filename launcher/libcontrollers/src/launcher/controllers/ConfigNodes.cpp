#include "launcher/controllers/ConfigNodes.h"

#include <fstream>
#include <string>

#include "hv/common/Logger.h"
#include "hv/common/win/File.h"

namespace launcher::controllers {

using hv::common::String;

bool LoadYamlFile(const String& path, hv::configuration::YamlConfiguration& file)
{
    std::ifstream in;
    hv::common::File::OpenForReading(path, in);
    if (!in.is_open()) {
        HV_LOG_ERROR << "Failed to open file " << path << ".";
        return false;
    }
    if (!file.Load(in)) {
        HV_LOG_ERROR << "Failed load  file " << path << ".";
        return false;
    }
    return true;
}

bool IsWebAddress(const String& text)
{
    uint32_t hostStart;
    if (text.StartsWith(String("https://")))
        hostStart = 8;
    else if (text.StartsWith(String("http://")))
        hostStart = 7;
    else
        return false;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const uint32_t c = text.At(i);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    const uint32_t hostEnd = [&] {
        for (uint32_t i = hostStart; i < text.Length(); ++i) {
            const uint32_t c = text.At(i);
            if (c == '/' || c == '?' || c == '#')
                return i;
        }
        return text.Length();
    }();
    String authority = text.Substring(hostStart, hostEnd);
    const int32_t at = authority.FindLast('@');
    if (at >= 0)
        authority = authority.Substring(static_cast<uint32_t>(at) + 1);
    return !authority.IsEmpty() && authority.At(0) != ':';
}

String FromUtf16Le(const unsigned char* bytes, size_t units)
{
    std::u16string wide(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    String text;
    text.FromUtf16(wide.data(), static_cast<int>(wide.size()));
    return text;
}

int32_t NewsSourceCode(const String& text)
{
    const String lower = text.ToLower();
    if (lower == String("corvane"))
        return 0;
    if (lower == String("twitter"))
        return 1;
    if (lower == String("sticky"))
        return 2;
    return -1;
}

} // namespace launcher::controllers
