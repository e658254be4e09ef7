/*
 * Loads the service's text tables once, in the constructor, and then answers lookups from memory
 * while accounts, profile fields, purchases, sessions and stored objects change. The shop, route
 * and banned-version tables do not change after loading and are read without a lock; the changing
 * state is guarded by the one mutex m_lock. That mutex is not recursive, so a method holding it
 * must not call another that takes it. Lookups in the guarded state return copies, which stay
 * valid when another thread changes the original. Purchases, sessions and stored objects are kept
 * in memory alone and end with the object.
 */
#include "ServiceData.h"

#include <algorithm>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hv/common/Hex.h"

namespace onlineservice {

// Each row returned has at least one word, so callers may read row[0] unchecked but must test the
// size for more. As "#" cuts a line anywhere, "bob pw#1 5 active" yields just "bob" and "pw": no
// word can hold a "#" or a blank.
std::vector<std::vector<std::string>> ReadTable(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string word;
        while (words >> word)
            row.push_back(word);
        if (!row.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

// The buffer has room for the largest digest OpenSSL produces; length is set to the 16 bytes MD5
// gives, and only those are turned into hex.
std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return hv::common::ToHex(digest, length);
}

ServiceData::ServiceData(std::vector<std::string> folders) : m_folders(std::move(folders))
{
    // Needs m_folders filled, as the tables are found through it. No lock is taken, since no other
    // thread can have the object yet.
    LoadTables();
}

std::string ServiceData::Find(const std::string& name) const
{
    // The test is for two dots anywhere, so a name such as "a..b" is refused as well. An absolute
    // name must be refused because joining it to a folder with "/" would drop the folder.
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '/')
        return std::string();
    for (const std::string& folder : m_folders) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // With an error code the test returns false instead of throwing, so a missing or
        // unreadable folder just passes the search on to the next one.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return path.string();
    }
    return std::string();
}

std::string ServiceData::FindFolder(const std::string& name) const
{
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '/')
        return std::string();
    for (const std::string& folder : m_folders) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            return path.string();
    }
    return std::string();
}

// An existing empty file gives an empty string, a missing one nullopt; callers that treat both
// alike use value_or.
std::optional<std::string> ServiceData::Read(const std::string& name) const
{
    const std::string path = Find(name);
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// "a | b | c": fields between bars, blanks around them trimmed.
std::vector<std::string> BarFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    // The "<=" lets a closing bar yield a last empty field: "a|" has size 2, the first pass takes
    // "a" and sets at to 2, and the second adds "". An empty line likewise gives one empty field,
    // so the result is never empty.
    while (at <= line.size()) {
        size_t bar = line.find('|', at);
        if (bar == std::string::npos)
            bar = line.size();
        std::string field = line.substr(at, bar - at);
        const size_t first = field.find_first_not_of(" \t\r");
        field = first == std::string::npos ? std::string()
                                           : field.substr(first, field.find_last_not_of(" \t\r") - first + 1);
        fields.push_back(field);
        at = bar + 1;
    }
    return fields;
}

} // namespace

// Missing files count as empty and leave their tables empty. Lines with too few fields are
// skipped, but a number that does not parse makes stoul or stoi throw, and the exception leaves
// the constructor.
void ServiceData::LoadTables()
{
    // shop.txt: lines of fields between bars (names hold blanks); "-" is an
    // empty file field.
    std::istringstream shop(Read("webservice/shop.txt").value_or(""));
    for (std::string line; std::getline(shop, line);) {
        // Unlike in the other tables, "#" starts a comment here only as the first character, so
        // names and descriptions may contain it.
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = BarFields(line);
        for (std::string& field : f) {
            if (field == "-")
                field.clear();
        }
        // The sizes include the keyword: a game line needs "game" and five fields. Fields beyond
        // the needed ones are ignored, and for a repeated balance line the last one wins.
        if (f[0] == "game" && f.size() >= 6)
            m_shopGames.push_back({f[1], f[2], f[3] == "yes", f[4], f[5]});
        else if (f[0] == "reward" && f.size() >= 9)
            m_shopRewards.push_back(
                {f[1], f[2], f[3], static_cast<uint32_t>(std::stoul(f[4])), f[5], f[6], f[7], f[8]});
        else if (f[0] == "balance" && f.size() >= 3)
            m_startBalance[f[1]] = static_cast<uint32_t>(std::stoul(f[2]));
        else if (f[0] == "default-balance" && f.size() >= 2)
            m_defaultBalance = static_cast<uint32_t>(std::stoul(f[1]));
    }
    // accounts.txt: name password id state
    for (const auto& row : ReadTable(Read("accounts.txt").value_or(""))) {
        if (row.size() >= 4)
            m_accounts.push_back({row[0], row[1], static_cast<uint32_t>(std::stoul(row[2])), row[3]});
    }
    // banned_versions.txt: product-id version
    for (const auto& row : ReadTable(Read("banned_versions.txt").value_or(""))) {
        if (row.size() >= 2)
            m_bannedVersions.emplace_back(static_cast<uint32_t>(std::stoul(row[0])), row[1]);
    }
    // routes.txt: method path file content-type status token|public
    for (const auto& row : ReadTable(Read("routes.txt").value_or(""))) {
        if (row.size() >= 6)
            m_routes.push_back({row[0], row[1], row[2], row[3], std::stoi(row[4]), row[5] == "token"});
    }
    // profile_fields.txt: name field value (the value's words joined by
    // single blanks)
    for (const auto& row : ReadTable(Read("profile_fields.txt").value_or(""))) {
        if (row.size() < 3)
            continue;
        // ReadTable has already split the value, so runs of blanks shrink to one: "bob Quote see
        // you" stores "see you" under "Quote". A later line for the same name and field replaces
        // it.
        std::string value = row[2];
        for (size_t i = 3; i < row.size(); ++i)
            value += " " + row[i];
        m_profileFields[row[0]][row[1]] = value;
    }
}

std::vector<ShopReward> ServiceData::ShopRewards(const std::string& game, const std::string& platform) const
{
    std::vector<ShopReward> rewards;
    for (const ShopReward& reward : m_shopRewards) {
        if (reward.game == game && reward.platform == platform)
            rewards.push_back(reward);
    }
    return rewards;
}

// Units are not stored as a balance but worked out as start minus spent: with the default 250 and
// 100 spent the result is 150. Buy lets no purchase exceed the remaining units, so the subtraction
// does not go below zero.
uint32_t ServiceData::Balance(const std::string& user) const
{
    const auto start = m_startBalance.find(user);
    const uint32_t units = start == m_startBalance.end() ? m_defaultBalance : start->second;
    std::lock_guard<std::mutex> lock(m_lock);
    const auto spent = m_spent.find(user);
    return spent == m_spent.end() ? units : units - spent->second;
}

bool ServiceData::Owns(const std::string& user, const ShopReward& reward) const
{
    // Must be built exactly as in Buy, which records purchases under the same "game/platform/code"
    // text.
    const std::string key = reward.game + "/" + reward.platform + "/" + reward.code;
    std::lock_guard<std::mutex> lock(m_lock);
    const auto bought = m_bought.find(user);
    return bought != m_bought.end() &&
           std::find(bought->second.begin(), bought->second.end(), key) != bought->second.end();
}

ServiceData::Purchase ServiceData::Buy(const std::string& user, const std::string& game, const std::string& platform,
                                       const std::string& code, uint32_t& balance)
{
    // Without a break the last of several equal entries is taken. The pointer stays valid because
    // m_shopRewards does not change after loading.
    const ShopReward* found = nullptr;
    for (const ShopReward& reward : m_shopRewards) {
        if (reward.game == game && reward.platform == platform && reward.code == code)
            found = &reward;
    }
    // Balance and Owns each lock m_lock themselves, so both calls have to come before this method
    // takes it; calling them later would deadlock. Setting the balance first also gives the early
    // returns a value.
    balance = Balance(user);
    if (found == nullptr)
        return Purchase::kNoSuchReward;
    if (Owns(user, *found))
        return Purchase::kAlreadyBought;
    std::lock_guard<std::mutex> lock(m_lock);
    // Asked again under the lock: two purchases at once pay once.
    std::vector<std::string>& bought = m_bought[user];
    const std::string key = game + "/" + platform + "/" + code;
    if (std::find(bought.begin(), bought.end(), key) != bought.end())
        return Purchase::kAlreadyBought;
    const auto start = m_startBalance.find(user);
    // Works out the units again under the lock, since the balance read earlier may be outdated by
    // now. The [] creates a zero entry for a user who has spent nothing.
    const uint32_t units = (start == m_startBalance.end() ? m_defaultBalance : start->second) - m_spent[user];
    if (units < found->price)
        return Purchase::kInsufficientUnits;
    // Price and key are recorded under the same lock, so no other thread sees one without the
    // other. With 250 units and a price of 100, 150 remain; a reward for 200 is then refused and
    // changes nothing.
    m_spent[user] += found->price;
    bought.push_back(key);
    balance = units - found->price;
    return Purchase::kBought;
}

// Returns a copy because AddAccount may move the vector's elements once the lock is released.
// Names are compared exactly, case included, and the first match wins.
std::optional<Account> ServiceData::FindAccount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Account& account : m_accounts) {
        if (account.name == name)
            return account;
    }
    return std::nullopt;
}

bool ServiceData::AddAccount(const std::string& name, const std::string& password, const std::string& email)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // New ids lie above 1000 and above every id in use: with accounts 7 and 1500 the next is 1501,
    // with 7 alone it is 1001. The name test and the insertion share one lock, so two requests for
    // the same name cannot both succeed.
    uint32_t id = 1000;
    for (const Account& account : m_accounts) {
        if (account.name == name)
            return false;
        id = std::max(id, account.id);
    }
    m_accounts.push_back({name, password, id + 1, "active"});
    m_emails.push_back(email);
    return true;
}

// Knows the addresses given to AddAccount; accounts loaded from accounts.txt have none here.
bool ServiceData::HasEmail(const std::string& email) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_emails.begin(), m_emails.end(), email) != m_emails.end();
}

// Both parts must match exactly: a ban on "1.0" does not cover "1.0.1".
bool ServiceData::IsVersionBanned(uint32_t productId, const std::string& version) const
{
    for (const auto& [product, banned] : m_bannedVersions) {
        if (product == productId && banned == version)
            return true;
    }
    return false;
}

std::map<std::string, std::string> ServiceData::ProfileFields(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_profileFields.find(name);
    return it == m_profileFields.end() ? std::map<std::string, std::string>() : it->second;
}

// Creates the entry for a name not seen before, without asking whether such an account exists.
void ServiceData::SetProfileField(const std::string& name, const std::string& field, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_profileFields[name][field] = value;
}

// The pointer refers into m_routes, which is fixed after loading, so it stays valid as long as
// this object. The first matching line wins, and nullptr means no route.
const Route* ServiceData::FindRoute(const std::string& method, const std::string& path) const
{
    for (const Route& route : m_routes) {
        if (route.method == method && route.path == path)
            return &route;
    }
    return nullptr;
}

std::string ServiceData::OpenSession(const Account& account)
{
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    std::string token = "tok" + hv::common::ToHex(random, sizeof random);
    std::lock_guard<std::mutex> lock(m_lock);
    // The counter makes each token unique within a run even if the random part were to repeat; it
    // is raised under the lock so that two sign-ins cannot get the same number.
    token += std::to_string(++m_tokenCounter);
    // Keeps a copy of the account as it was at sign-in.
    m_sessions[token] = account;
    return token;
}

std::optional<Account> ServiceData::FindSession(const std::string& token) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    return it->second;
}

void ServiceData::CloseSession(const std::string& token)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.erase(token);
}

void ServiceData::Store(const std::string& key, std::string bytes)
{
    StoredObject object;
    // The digest has to be taken before the bytes are moved away. Hashing happens outside the
    // lock, so a large savegame does not hold up other threads.
    object.md5 = Md5Hex(bytes);
    object.bytes = std::move(bytes);
    object.modified = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::lock_guard<std::mutex> lock(m_lock);
    // An object already stored under the key is replaced whole, including its digest and time.
    m_storage[key] = std::move(object);
}

std::optional<StoredObject> ServiceData::Fetch(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_storage.find(key);
    if (it == m_storage.end())
        return std::nullopt;
    return it->second;
}

// False means there was nothing under the key.
bool ServiceData::Remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_storage.erase(key) != 0;
}

std::vector<std::pair<std::string, StoredObject>> ServiceData::List(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::pair<std::string, StoredObject>> out;
    // The map is sorted, so keys sharing a prefix lie next to each other: the walk starts at the
    // first key not below the prefix and stops at the first without it. An empty prefix lists
    // everything, and no match gives an empty list.
    for (auto it = m_storage.lower_bound(prefix); it != m_storage.end() && it->first.starts_with(prefix); ++it)
        out.push_back(*it);
    return out;
}

} // namespace onlineservice
