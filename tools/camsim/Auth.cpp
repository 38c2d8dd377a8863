// Basic and Digest checks. Nonces are random and kept for the life of the
// camera; a simulator needs no expiry.
#include "Auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstring>
#include <map>

namespace camsim {

// MD5 gives 16 bytes, written as 32 lowercase hex digits with the high nibble first, so a byte
// 0xAB becomes "ab".
std::string Md5Hex(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; i++) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

static bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    size_t n = strlen(prefix);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Bytes are cast to unsigned char because tolower on a negative char is undefined.
        if (tolower(static_cast<unsigned char>(s[i])) != tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// name=value or name="value" pairs, comma separated.
static std::map<std::string, std::string> ParseParams(const std::string& s)
{
    // Names are lowercased and stripped of trailing spaces, so UserName="u1", qop=auth gives
    // username = u1 and qop = auth; a repeated name keeps its last value.
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) {
            i++;
        }
        size_t eq = s.find('=', i);
        // Parsing stops at the first stretch that has no '=' left in it.
        if (eq == std::string::npos) {
            break;
        }
        std::string name = s.substr(i, eq - i);
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        for (auto& ch : name) {
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        }
        i = eq + 1;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            i++;
            while (i < s.size() && s[i] != '"') {
                // Inside quotes, a backslash makes the next character be taken as it is.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    i++;
                }
                value += s[i++];
            }
            // Steps past the closing quote; with an unterminated value, i ends past the end and
            // the outer loop stops.
            i++;
        } else {
            // An unquoted value runs to the next comma and loses its trailing spaces but keeps
            // leading ones, so a= b gives " b".
            size_t end = s.find(',', i);
            value = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            while (!value.empty() && value.back() == ' ') {
                value.pop_back();
            }
            i = end == std::string::npos ? s.size() : end;
        }
        out[name] = value;
    }
    return out;
}

static std::string Base64Decode(const std::string& in)
{
    // Input whose length is not a multiple of 4, is over 4096 characters, or cannot be decoded
    // gives an empty string.
    if (in.size() % 4 != 0 || in.size() > 4096) {
        return "";
    }
    // Room for three bytes per four characters, plus one spare byte.
    std::string out(in.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) {
        return "";
    }
    // EVP_DecodeBlock counts three bytes for every block, padding included, so each trailing '='
    // is taken off; four characters ending in one '=' give 3 - 1 = 2 bytes.
    size_t pad = 0;
    if (!in.empty() && in.back() == '=') {
        pad++;
        if (in.size() > 1 && in[in.size() - 2] == '=') {
            pad++;
        }
    }
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string Authenticator::Challenge()
{
    if (scheme_ == AuthScheme::Basic) {
        return "Basic realm=\"" + realm_ + "\"";
    }
    // A Digest nonce is 16 random bytes turned into 32 hex characters; it is stored under the lock
    // because Check may run for other connections at the same time.
    unsigned char raw[16];
    RAND_bytes(raw, sizeof raw);
    std::string nonce = Md5Hex(std::string(reinterpret_cast<char*>(raw), sizeof raw));
    {
        std::lock_guard<std::mutex> g(lock_);
        nonces_.insert(nonce);
    }
    return "Digest realm=\"" + realm_ + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5";
}

bool Authenticator::Check(const std::string& header, const std::string& method, const std::string& uri,
                          const std::vector<std::pair<std::string, std::string>>& accounts, std::string& user)
{
    // When several accounts share a name, the first one wins.
    auto passwordOf = [&](const std::string& name, std::string& pw) {
        for (auto& a : accounts) {
            if (a.first == name) {
                pw = a.second;
                return true;
            }
        }
        return false;
    };
    // The header must start with the configured scheme, so a Digest header sent to a Basic
    // authenticator falls through to false.
    if (scheme_ == AuthScheme::Basic && StartsWithNoCase(header, "Basic ")) {
        std::string decoded = Base64Decode(header.substr(6));
        // Splits at the first colon, so the password may itself contain colons; bad Base64 decodes
        // to "" and fails here.
        size_t colon = decoded.find(':');
        std::string pw;
        if (colon == std::string::npos || !passwordOf(decoded.substr(0, colon), pw)) {
            return false;
        }
        if (decoded.substr(colon + 1) != pw) {
            return false;
        }
        user = decoded.substr(0, colon);
        return true;
    }
    if (scheme_ == AuthScheme::Digest && StartsWithNoCase(header, "Digest ")) {
        // Parameters missing from the header read as empty strings, because operator[] inserts
        // them.
        auto p = ParseParams(header.substr(7));
        std::string pw;
        if (!passwordOf(p["username"], pw) || p["realm"] != realm_ || p["uri"] != uri) {
            return false;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            // Only nonces handed out by Challenge are accepted.
            if (nonces_.count(p["nonce"]) == 0) {
                return false;
            }
        }
        // HA1 = MD5(username:realm:password) and HA2 = MD5(method:uri).
        std::string ha1 = Md5Hex(p["username"] + ":" + realm_ + ":" + pw);
        std::string ha2 = Md5Hex(method + ":" + uri);
        std::string expected;
        // When qop is present it must be "auth", and the response then also covers nc and cnonce;
        // without qop the expected value is MD5(HA1:nonce:HA2).
        if (p.count("qop") != 0) {
            if (p["qop"] != "auth") {
                return false;
            }
            expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
        } else {
            expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2);
        }
        // A plain string comparison, so the client's response must be lowercase hex, matching what
        // Md5Hex produces.
        if (expected != p["response"]) {
            return false;
        }
        user = p["username"];
        return true;
    }
    return false;
}

}  // namespace camsim
