#include "launcher/models/LogInModel.h"

namespace launcher::models {

namespace {
constexpr uint32_t kMaxLength = 63;
constexpr uint32_t kMinUserNameLength = 3;
constexpr uint32_t kMinPasswordLength = 6;

bool IsAsciiLetter(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

bool IsValidUserNameCharacter(uint32_t c, bool first)
{
    if (IsAsciiLetter(c))
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
}

bool LogInModel::IsUserNameValid() const
{
    if (userName.IsWhiteSpace())
        return false;
    const uint32_t length = userName.Length();
    if (length < kMinUserNameLength || length > kMaxLength)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (!IsValidUserNameCharacter(userName.At(i), i == 0))
            return false;
    }
    return true;
}

bool LogInModel::IsPasswordValid() const
{
    if (password.IsWhiteSpace())
        return false;
    const uint32_t length = password.Length();
    return length >= kMinPasswordLength && length <= kMaxLength;
}

} // namespace launcher::models
