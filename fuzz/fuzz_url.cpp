// URL splitting: InternetCrackUrlA, which the download job runs on a URL an event script
// built, checked against a small model of the split written here from its rules. Each
// part is asked for in one of three ways: not at all (null buffer, size 0), as a pointer
// into the URL (null buffer, a size), or copied into a buffer of a chosen size (a block of
// exactly that size, so a write past it is caught).
//
// The rules of the model: the scheme is the text before the first "://", "http" or
// "https" in any case; the authority runs from there to the first "/", "?" or "#"; the
// user information is what stands before its last "@" (the user name up to the first ":",
// the password after it); the host is the text inside "[...]" (followed by nothing or by
// ":port") or the text up to the first ":"; a port is decimal digits, 1 to 65535, an empty
// one keeps the scheme's own (80, 443); the path is the rest, and only when the extra
// information is asked for does the path end at the first "?" or "#", which begins it.
//
// Input: two bytes of part modes (two bits each: scheme, host, user, password, path,
// extra), a byte of buffer sizes (the low bits give the size of a copying buffer: the
// part's own length plus -1, 0 or +1, or 1 or 300 bytes), a byte of call flags (bit 0 a
// length given rather than a terminating NUL, bit 1 the text's last byte left out, bit 2
// a structure size too small), then the URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "Win32.h"
#include "Win32Inet.h"

namespace {

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "==fuzz== URL split differs from the model: %s\n", what);
    std::abort();
}

struct Split {
    DWORD error = 0;  // 0 when the URL is accepted
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
    // scheme, host, user, password, path, extra; nullopt for a part the URL does not have
    std::optional<std::string> parts[6];
};

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(const std::string& a, const char* b)
{
    const std::string_view other(b);
    if (a.size() != other.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(other[i]))
            return false;
    return true;
}

// Position of the first of `any` at or after `from`, or the text's end.
std::size_t FirstOf(const std::string& text, std::size_t from, const char* any)
{
    for (std::size_t i = from; i < text.size(); ++i)
        for (const char* c = any; *c != 0; ++c)
            if (text[i] == *c)
                return i;
    return text.size();
}

Split Model(const std::string& text, bool splitExtra)
{
    Split out;
    std::size_t schemeEnd = std::string::npos;
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        if (text[i] == ':' && text[i + 1] == '/' && text[i + 2] == '/') {
            schemeEnd = i;
            break;
        }
    }
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        out.error = ERROR_INTERNET_INVALID_URL;
        return out;
    }
    const std::string scheme = text.substr(0, schemeEnd);
    if (SameNoCase(scheme, "http")) {
        out.scheme = INTERNET_SCHEME_HTTP;
        out.port = 80;
    } else if (SameNoCase(scheme, "https")) {
        out.scheme = INTERNET_SCHEME_HTTPS;
        out.port = 443;
    } else {
        out.error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        out.scheme = INTERNET_SCHEME_UNKNOWN;
        return out;
    }
    const std::size_t start = schemeEnd + 3;
    const std::size_t end = FirstOf(text, start, "/?#");
    std::string authority = text.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        out.parts[2] = info.substr(0, colon);
        out.parts[3] = colon == std::string::npos ? std::string() : info.substr(colon + 1);
        authority = authority.substr(at + 1);
    }
    std::string host, port;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            out.error = ERROR_INTERNET_INVALID_URL;
            return out;
        }
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                out.error = ERROR_INTERNET_INVALID_URL;
                return out;
            }
            port = authority.substr(close + 2);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    if (host.empty()) {
        out.error = ERROR_INTERNET_INVALID_URL;
        return out;
    }
    if (hasPort && !port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || value > 65535) {
                out.error = ERROR_INTERNET_INVALID_URL;
                return out;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            out.error = ERROR_INTERNET_INVALID_URL;
            return out;
        }
        out.port = static_cast<INTERNET_PORT>(value);
    }
    std::string path = text.substr(end);
    std::string extra;
    if (splitExtra) {
        const std::size_t split = FirstOf(path, 0, "?#");
        extra = path.substr(split);
        path = path.substr(0, split);
    }
    out.parts[0] = scheme;
    out.parts[1] = host;
    out.parts[4] = path;
    out.parts[5] = extra;
    return out;
}

enum Mode { NotAsked = 0, Pointer = 1, Copy = 2, CopyToo = 3 };

struct Request {
    Mode mode = NotAsked;
    std::unique_ptr<char[]> buffer;
    DWORD size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint16_t modes = input.Half();
    const std::uint8_t sizes = input.Byte();
    const std::uint8_t flags = input.Byte();
    const std::vector<std::uint8_t> rest = input.Rest();
    std::string text(rest.begin(), rest.end());

    // With a terminating NUL the URL ends at its first NUL; a length of 0 means that form.
    if ((flags & 2) != 0 && !text.empty())
        text.pop_back();
    const bool withLength = (flags & 1) != 0 && !text.empty();
    if (!withLength)
        text = text.substr(0, text.find('\0'));
    // The URL in a block of exactly its size (no NUL behind it when a length is given).
    const std::size_t blockSize = withLength ? text.size() : text.size() + 1;
    std::unique_ptr<char[]> url(new char[blockSize]);
    std::memcpy(url.get(), text.data(), text.size());
    if (!withLength)
        url[text.size()] = 0;

    const bool splitExtra = ((modes >> 10) & 3) != NotAsked;
    const Split want = Model(text, splitExtra);

    URL_COMPONENTSA parts{};
    parts.dwStructSize = (flags & 4) != 0 ? sizeof(parts) - 1 : sizeof(parts);
    LPSTR* buffers[6] = {&parts.lpszScheme, &parts.lpszHostName, &parts.lpszUserName,
                         &parts.lpszPassword, &parts.lpszUrlPath, &parts.lpszExtraInfo};
    DWORD* lengths[6] = {&parts.dwSchemeLength, &parts.dwHostNameLength, &parts.dwUserNameLength,
                         &parts.dwPasswordLength, &parts.dwUrlPathLength, &parts.dwExtraInfoLength};
    Request requests[6];
    for (int i = 0; i < 6; ++i) {
        Request& r = requests[i];
        r.mode = static_cast<Mode>((modes >> (2 * i)) & 3);
        if (r.mode == Pointer) {
            r.size = 1 + ((sizes >> i) & 1);
        } else if (r.mode == Copy || r.mode == CopyToo) {
            const std::size_t own = want.parts[i] ? want.parts[i]->size() : 0;
            const int choice = ((sizes >> (i % 4)) + i + (r.mode == CopyToo ? 2 : 0)) % 5;
            std::size_t bytes = choice == 0 ? own : choice == 1 ? own + 1 : choice == 2 ? own + 2 : choice == 3 ? 1 : 300;
            if (bytes == 0)
                bytes = 1;
            r.size = static_cast<DWORD>(bytes);
            r.buffer.reset(new char[bytes]);
            std::memset(r.buffer.get(), 0x55, bytes);
        }
        *buffers[i] = r.buffer.get();
        *lengths[i] = r.size;
    }

    SetLastError(0);
    const BOOL ok = InternetCrackUrlA(url.get(), withLength ? static_cast<DWORD>(text.size()) : 0, 0, &parts);
    const DWORD error = ok ? 0 : GetLastError();

    if ((flags & 4) != 0) {
        if (ok || error != ERROR_INVALID_PARAMETER)
            Mismatch("a structure size too small is refused");
        return 0;
    }
    if (want.error != 0) {
        if (ok || error != want.error)
            Mismatch("the refusal");
        return 0;
    }
    if (parts.nScheme != want.scheme || parts.nPort != want.port)
        Mismatch("scheme or port");
    bool fits = true;
    for (int i = 0; i < 6; ++i) {
        const Request& r = requests[i];
        const std::string part = want.parts[i].value_or(std::string());
        if (r.mode == NotAsked) {
            if (*buffers[i] != nullptr || *lengths[i] != 0)
                Mismatch("a part not asked for was written");
        } else if (r.mode == Pointer) {
            const char* at = *buffers[i];
            if (*lengths[i] != part.size())
                Mismatch("a pointed part's length");
            if (part.empty()) {
                if (at != nullptr && (at < url.get() || at > url.get() + text.size()))
                    Mismatch("an empty pointed part points outside the URL");
            } else if (at == nullptr || at < url.get() || at + part.size() > url.get() + text.size() ||
                       std::string_view(at, part.size()) != part) {
                Mismatch("a pointed part");
            }
        } else if (part.size() + 1 > r.size) {
            fits = false;
            if (*lengths[i] != part.size() + 1)
                Mismatch("the size a short buffer asks for");
        } else if (*lengths[i] != part.size() || std::string_view(r.buffer.get(), part.size()) != part ||
                   r.buffer[part.size()] != 0) {
            Mismatch("a copied part");
        }
    }
    if ((ok != 0) != fits || (!fits && error != ERROR_INSUFFICIENT_BUFFER))
        Mismatch("success against the buffers that fit");
    return 0;
}
