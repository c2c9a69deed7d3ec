/*
 * Wraps libxml2's push parser so that callers get start, text and end events as std::string and
 * failures as C++ exceptions. readXmlEvents fills a handler table with the static callbacks and
 * ties a SaxState to the parser context; each callback finds that state again through the context,
 * and the event callbacks pass on to the caller's functions through guarded. What went wrong
 * during the parse is noted in the state and thrown after the context has been freed.
 */
#include "gui/xml/XmlText.h"

#include <common/XmlParse.h>

#include <libxml/parser.h>

#include <mutex>

namespace ZorbixGui
{

void initXmlLibrary()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { xmlInitParser(); });
}

std::string trimBlanks(const std::string& text)
{
    // Bytes are compared as unsigned, since a signed char would make the bytes of UTF-8 characters
    // negative and trim them as blanks.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
    {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
    {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace ZorbixGui

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <strings.h>

#include <cstring>
#include <exception>

namespace ZorbixGui
{

namespace
{
// State of one SAX read; an exception of a handler stops the parser and is
// rethrown after it, never through libxml2's frames.
struct SaxState
{
    // Borrowed from the caller of readXmlEvents, which outlives the parse.
    const XmlEvents* events = nullptr;
    xmlParserCtxtPtr ctxt = nullptr;
    std::exception_ptr error;
    bool sawRoot = false;
    bool sawReference = false;
};

// Works because the parser is created with null user data, for which libxml2 passes the context
// itself to the callbacks, and because _private is set before the first chunk is parsed.
SaxState* stateOf(void* ctx)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    return static_cast<SaxState*>(parser->_private);
}

template <typename F>
void guarded(void* ctx, F f)
{
    SaxState* st = stateOf(ctx);
    // Once a handler has thrown, later callbacks do nothing, so the first exception is the one
    // that is kept.
    if (st->error)
    {
        return;
    }
    try
    {
        f(*st);
    }
    catch (...)
    {
        st->error = std::current_exception();
        xmlStopParser(st->ctxt);
    }
}

// A prefix "a" and a local name "b" give "a:b", so handlers match on the name as written, not on
// the namespace.
std::string qualifiedName(const xmlChar* localname, const xmlChar* prefix)
{
    std::string name = reinterpret_cast<const char*>(localname);
    if (prefix != nullptr)
    {
        name = std::string(reinterpret_cast<const char*>(prefix)) + ":" + name;
    }
    return name;
}

void onStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int,
             const xmlChar**, int, int, const xmlChar**)
{
    guarded(ctx,
            [&](SaxState& st)
            {
                st.sawRoot = true;
                if (st.events->start)
                {
                    st.events->start(qualifiedName(localname, prefix));
                }
            });
}

void onEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*)
{
    guarded(ctx,
            [&](SaxState& st)
            {
                if (st.events->end)
                {
                    st.events->end(qualifiedName(localname, prefix));
                }
            });
}

// The text is not null-terminated, hence the length. One run of text can arrive in several calls,
// so a handler has to append, as TestParser does.
void onText(void* ctx, const xmlChar* text, int length)
{
    guarded(ctx,
            [&](SaxState& st)
            {
                if (st.events->text)
                {
                    st.events->text(std::string(reinterpret_cast<const char*>(text), length));
                }
            });
}

void onReference(void* ctx, const xmlChar*)
{
    SaxState* st = stateOf(ctx);
    st->sawReference = true;
    xmlStopParser(st->ctxt);
}

// Entities are never looked up: only the predefined ones and character
// references are read.
xmlEntityPtr noEntity(void*, const xmlChar*)
{
    return nullptr;
}
} // namespace

void readXmlEvents(const std::string& document, const XmlEvents& events)
{
    if (document.empty())
    {
        throw XmlReadError("empty document");
    }
    initXmlLibrary();
    xmlSAXHandler sax;
    // Callbacks left null are skipped by the parser, so comments and processing instructions give
    // no event.
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 does not call the namespace-aware start and end callbacks set
    // below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    sax.reference = onReference;
    sax.getEntity = noEntity;
    sax.getParameterEntity = noEntity;
    SaxState state;
    state.events = &events;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr)
    {
        throw XmlReadError("cannot create the XML parser");
    }
    state.ctxt = ctxt;
    ctxt->_private = &state;
    xmlCtxtUseOptions(ctxt, VornDiags::Common::XML_STRICT_READ_OPTIONS);
    // The whole document goes in as one chunk, and the last argument marks it as the end, so
    // unclosed elements are noticed.
    int rc = xmlParseChunk(ctxt, document.data(), static_cast<int>(document.size()), 1);
    bool wellFormed = ctxt->wellFormed != 0;
    std::string message = "malformed document";
    // The error belongs to the context, so its text and line are copied before the context is
    // freed.
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    if (e != nullptr && e->message != nullptr)
    {
        message = e->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        {
            message.pop_back();
        }
        message += " (line " + std::to_string(e->line) + ")";
    }
    xmlFreeParserCtxt(ctxt);
    // The handler's exception is looked at first: it also stopped the parser, so the checks below
    // could report a document error in its place.
    if (state.error)
    {
        std::rethrow_exception(state.error);
    }
    if (state.sawReference)
    {
        throw XmlReadError("entity references are not read");
    }
    // The checks add up: a parser error code, a document that is not well formed, and one in which
    // no element was seen.
    if (rc != 0 || !wellFormed || !state.sawRoot)
    {
        throw XmlReadError(message);
    }
}

bool sameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace ZorbixGui
