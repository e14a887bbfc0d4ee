// SPDX-License-Identifier: MIT
#include "workbook/xlsx/xml_stream.h"

#include "util/utf8.h"
#include "workbook/ooxml_escape.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <memory>

#include <anaf/errors.h>

#include "workbook/sheet_readers.h"
#include "workbook/xlsx/zip_archive.h"

namespace anaf::detail {

namespace {

// Feeds the decompressed chunks of one zip entry to expat and turns expat's C callbacks into
// XmlHandler calls with prefixes stripped. parse_xml_part keeps a Session on its stack and gives
// its address to expat as user data, which is how the callbacks reach the handler. A callback that
// wants to end the parse records the reason in the Session and stops the parser; XML_Parse then
// returns an error and fail picks the exception from that record. The attribute lookup and the
// unescaping keep no state.
struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Session {
    XML_Parser parser;
    XmlHandler& handler;
    std::exception_ptr failure;  // thrown by the handler; expat is C and must not unwind
    bool doctype = false;

    // Keeps the first exception only. XML_FALSE makes the stop final rather than a pause, so
    // XML_Parse returns an error and fail gets to rethrow what is stored here.
    void stop(std::exception_ptr e) {
        if (!failure) {
            failure = std::move(e);
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

Session& session(void* data) {
    return *static_cast<Session*>(data);
}

template <typename Fn>
void guarded(void* data, Fn&& fn) {
    Session& s = session(data);
    // Expat may still deliver an event after XML_StopParser, such as the end of an empty element;
    // a handler that has thrown must not be called again.
    if (s.failure) {
        return;
    }
    try {
        fn(s.handler);
    } catch (...) {
        s.stop(std::current_exception());
    }
}

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](XmlHandler& h) { h.start(local_name(name), attributes); });
}

void on_end(void* data, const XML_Char* name) {
    guarded(data, [&](XmlHandler& h) { h.end(local_name(name)); });
}

void on_text(void* data, const XML_Char* s, int len) {
    guarded(data,
            [&](XmlHandler& h) { h.text(std::string_view(s, static_cast<std::size_t>(len))); });
}

// Fires at the opening of the DOCTYPE, before its declarations are read. The flag lets fail tell
// this stop from a syntax error.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Session& s = session(data);
    s.doctype = true;
    XML_StopParser(s.parser, XML_FALSE);
}

void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
               const XML_Char*, const XML_Char*, const XML_Char*) {
    Session& s = session(data);
    s.doctype = true;
    XML_StopParser(s.parser, XML_FALSE);
}

// The order matters: a stopped parser also reports an XML error, so the handler's own exception
// and the DTD flag are looked at before the XML is called invalid.
[[noreturn]] void fail(const Session& s, const std::string& part) {
    if (s.failure) {
        std::rethrow_exception(s.failure);
    }
    if (s.doctype) {
        throw InputError(damaged_workbook(part + ": declarații DTD nepermise"));
    }
    throw InputError(damaged_workbook("XML invalid în " + part + ", linia " +
                                      std::to_string(XML_GetCurrentLineNumber(s.parser))));
}

}  // namespace

// One pass over the name, no strlen or strrchr: this runs for every element and attribute.
std::string_view local_name(const char* name) {
    const char* start = name;
    const char* p = name;
    for (; *p != '\0'; ++p) {
        // For "x:c" `start` moves to index 2 and the length is 3 - 2 = 1, giving "c". Without a
        // colon the whole name is returned.
        if (*p == ':') {
            start = p + 1;
        }
    }
    return {start, static_cast<std::size_t>(p - start)};
}

namespace {

// Whether a qualified attribute name has the local name `want`, reading the name once and
// stopping early: an unprefixed name that differs ends at its first differing byte.
bool has_local_name(const char* name, std::string_view want) {
    std::size_t i = 0;
    // A name shorter than `want` ends the loop too, as its terminating zero differs. With `want`
    // "r", "r" matches here, "ref" does not, and "x:r" is settled by the prefix scan below.
    while (i < want.size() && name[i] == want[i]) {
        ++i;
    }
    if (i == want.size() && name[i] == '\0') {
        return true;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == ':') {
            return local_name(p + 1) == want;
        }
    }
    return false;
}

}  // namespace

const char* find_attribute(const char** attributes, std::string_view name) {
    // Expat passes names and values alternately and ends the array with a null pointer, hence the
    // step of 2.
    for (const char** a = attributes; *a != nullptr; a += 2) {
        if (has_local_name(a[0], name)) {
            return a[1];
        }
    }
    return nullptr;
}

std::string unescape_ooxml(std::string text) {
    if (text.find("_x") == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        long unit = ooxml_escape_at(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        // An escape is 7 bytes long. Output is not scanned again, so "_x005F_x0041_" gives the
        // literal text "_x0041_" and not "A".
        i += 7;
        // Characters above U+FFFF arrive as two escapes: "_xD83D__xDE00_" becomes the single
        // character U+1F600. If no low half follows, only the high one is dropped and the loop
        // goes on right after it.
        if (is_high_surrogate(static_cast<char32_t>(unit))) {
            const long low = ooxml_escape_at(text, i);
            if (low >= 0 && is_low_surrogate(static_cast<char32_t>(low))) {
                append_utf8(
                    out, from_surrogates(static_cast<char32_t>(unit), static_cast<char32_t>(low)));
                i += 7;
            }
            continue;  // a lone half of a pair stands for nothing
        }
        if (is_low_surrogate(static_cast<char32_t>(unit))) {
            continue;
        }
        append_utf8(out, static_cast<char32_t>(unit));
    }
    return out;
}

void parse_xml_part(const ZipArchive& zip, const std::string& part, std::uint64_t max_bytes,
                    XmlHandler& handler) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        throw std::bad_alloc();
    }
    Session s{parser.get(), handler, nullptr, false};
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, on_start, on_end);
    XML_SetCharacterDataHandler(s.parser, on_text);
    XML_SetStartDoctypeDeclHandler(s.parser, on_doctype);
    XML_SetEntityDeclHandler(s.parser, on_entity);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    zip.stream(part, max_bytes, [&](const char* data, std::size_t size) {
        // fail throws only after XML_Parse has returned, so the exception passes through
        // zip.stream and never through expat's C frames.
        if (XML_Parse(s.parser, data, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK) {
            fail(s, part);
        }
    });
    // Tells expat that the input is over. A part that is empty or cut off between chunks is found
    // out only by this call.
    if (XML_Parse(s.parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
        fail(s, part);
    }
}

}  // namespace anaf::detail
