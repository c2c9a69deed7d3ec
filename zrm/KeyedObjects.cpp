/*
 * Holds objects as named text attributes, collects them in maps sorted by key, and writes both as
 * XML. An object's tag and key are ordinary attributes under reserved names, and LocalizeBase adds
 * texts by language on top of them. A Map is itself such an object, with shared, constant entries
 * beside its own attributes. Lookups that find nothing return references to static empty objects,
 * so callers test for emptiness instead of null.
 */
#include "zrm/KeyedObjects.h"

#include <common/XmlText.h>

#include <algorithm>

namespace ZRMInterface
{
namespace
{

// The constants and empty objects are made on first use, so that nothing depends on
// the order in which static objects are initialised; the named references of the
// classes are bound to these.
const std::string& tagName()
{
    static const std::string s_tag("_tag");
    return s_tag;
}

const std::string& keyWord()
{
    static const std::string s_key("Key");
    return s_key;
}

// The name under which the key is stored: "_" followed by keyWord().
const std::string& keyName()
{
    static const std::string s_keyName("_Key");
    return s_keyName;
}

const std::string& separator()
{
    static const std::string s_separator("__");
    return s_separator;
}

const std::string& orderName()
{
    static const std::string s_order("order");
    return s_order;
}

const std::string& languageName()
{
    static const std::string s_lang("lang");
    return s_lang;
}

// Static because getAttribute returns it by reference for a missing name.
const std::string& emptyText()
{
    static const std::string s_empty;
    return s_empty;
}

// setAttribute drops empty values, so an object built from two empty strings has no attributes at
// all and counts as empty.
const Base& emptyBase()
{
    static const Base s_empty{std::string(), std::string()};
    return s_empty;
}

const String& emptyString()
{
    static const String s_empty{std::string(), std::string()};
    return s_empty;
}

const LocalizeBase& emptyLocalizeBase()
{
    static const LocalizeBase s_empty{std::string(), std::string()};
    return s_empty;
}

const Map& emptyMap()
{
    static const Map s_empty{std::string()};
    return s_empty;
}

// Writes a value through the object's own encodeForXML.
struct OwnEncoding
{
    const Base* object;
    void operator()(std::string& out, const std::string& value) const
    {
        out += object->encodeForXML(value);
    }
};

// Keys compare as text, not as numbers: "10" sorts before "9".
template <typename Entry>
bool keyLess(const Entry& entry, const std::string& key)
{
    return *entry.key < key;
}

} // namespace

// Binding through the functions builds each constant before its reference is set, in whatever
// order the files are initialised.
const std::string& Base::_TAG = tagName();
const std::string& Base::_KEY = keyWord();
const std::string& Base::_SEPARATOR = separator();
const std::string& Base::_ORDER = orderName();
const std::string& Base::_EMPTY_string = emptyText();
const Base& Base::_EMPTY_Base = emptyBase();
const String& String::_EMPTY_String = emptyString();
const LocalizeBase& LocalizeBase::_EMPTY_LocalizeBase = emptyLocalizeBase();
const Map& Map::_EMPTY_Map = emptyMap();

// ---- Base

Base::Base(const std::string& key, const std::string& tag)
{
    setTag(tag);
    setKeyValue(key);
}

Base::~Base() = default;

// An empty value is ignored, so it can't clear an attribute. The order is recorded only when the
// name is new: setting "a" to "1" with order 3 and then to "2" with order 5 leaves value "2" and
// order 3.
void Base::setAttribute(const std::string& name, const std::string& value, std::uint32_t order)
{
    if (value.empty())
        return;
    // One lookup both finds and inserts; when the name exists, its old value is still in place and
    // is replaced below.
    auto placed = m_attributes.try_emplace(name, value);
    if (!placed.second)
    {
        placed.first->second = value;
        return;
    }
    if (order != NO_ORDER)
        m_orders[name] = order;
}

// The reference points into this object, or to the shared empty text when the name is missing.
const std::string& Base::getAttribute(const std::string& name) const
{
    auto found = m_attributes.find(name);
    return found == m_attributes.end() ? emptyText() : found->second;
}

void Base::setTag(const std::string& tag)
{
    setAttribute(tagName(), tag);
}

const std::string& Base::getTag() const
{
    return getAttribute(tagName());
}

void Base::setKeyValue(const std::string& key)
{
    setAttribute(keyName(), key);
}

const std::string& Base::getKeyValue() const
{
    return getAttribute(keyName());
}

// The tag and the key are counted too when they are set.
std::size_t Base::getAttributeCount() const
{
    return m_attributes.size();
}

// A tag alone makes an object non-empty, even without a key.
bool Base::isEmpty() const
{
    return m_attributes.empty();
}

// Writes, for example, <name order="3">value</name>, leaving out the order when none is recorded.
// Only the value is encoded; the name goes out as it stands.
template <typename Encode>
void Base::writeElement(std::string& out, const std::string& name, const std::string& value,
                        Encode encode) const
{
    out += '<';
    out += name;
    auto order = m_orders.find(name);
    if (order != m_orders.end())
    {
        out += ' ';
        out += orderName();
        out += "=\"";
        out += std::to_string(order->second);
        out += '"';
    }
    out += '>';
    encode(out, value);
    out += "</";
    out += name;
    out += '>';
}

// The tag is skipped in the loop because it already names the element. The key is not, so it
// appears as a child element: <request><_Key>7</_Key>.
template <typename Encode>
void Base::writeStart(std::string& out, Encode encode) const
{
    out += '<';
    out += getTag();
    out += '>';
    for (const auto& attribute : m_attributes)
    {
        if (attribute.first != tagName())
            writeElement(out, attribute.first, attribute.second, encode);
    }
}

void Base::writeEnd(std::string& out) const
{
    out += "</";
    out += getTag();
    out += '>';
}

// inner is inserted without encoding, so it must already be XML. An empty object gives no text,
// and inner is dropped with it.
std::string Base::toXML(const std::string& inner) const
{
    if (isEmpty())
        return std::string();
    std::string out;
    writeStart(out, OwnEncoding{this});
    out += inner;
    writeEnd(out);
    return out;
}

std::string Base::encodeForXML(const std::string& text) const
{
    return VornDiags::Common::encodeXmlText(text);
}

// ---- String

String::String(const std::string& defaultLanguage, const std::string& name)
    : Base(std::string(), std::string())
{
    // Tag, default language and, mostly, the one text in it, in one allocation.
    m_attributes.reserve(3);
    // The String's name is stored as its tag, and the default language as an attribute beside the
    // texts.
    setTag(name);
    setAttribute(languageName(), defaultLanguage);
}

String::~String() = default;

// Texts are attributes named by their language code. With default language "en", an empty language
// stores the text under "en"; an empty text leaves an earlier one in place.
void String::setLocalString(const std::string& language, const std::string& text)
{
    // Copied: the default language is itself an attribute that setAttribute may touch.
    const std::string code = language.empty() ? getAttribute(languageName()) : language;
    setAttribute(code, text);
}

// Only an empty language selects the default. A language without a text gives an empty string, not
// the default language's text.
const std::string& String::getLocalString(const std::string& language) const
{
    return getAttribute(language.empty() ? getAttribute(languageName()) : language);
}

// Writes the default language's text alone; the other languages don't appear.
std::string String::toXML() const
{
    if (m_attributes.empty())
        return std::string();
    const std::string& name = getTag();
    return "<" + name + ">" + encodeForXML(getLocalString(std::string())) + "</" + name + ">";
}

// ---- LocalizeBase

LocalizeBase::LocalizeBase(const std::string& key, const std::string& tag) : Base(key, tag) {}

// Takes over the attributes and their orders, and starts without localized texts.
LocalizeBase::LocalizeBase(const Base& object) : Base(object) {}

LocalizeBase::~LocalizeBase() = default;

// The text is filed under its own tag and replaces an earlier one of that name. Unlike
// Base::setAttribute, a given order also overwrites a recorded one; -1 leaves it unchanged.
void LocalizeBase::setLocalizeAttribute(const String& text, std::int32_t order)
{
    const std::string& name = text.getTag();
    m_localizeAttributes.insert_or_assign(name, text);
    if (order != -1)
        m_orders[name] = static_cast<std::uint32_t>(order);
}

void LocalizeBase::setLocalizeAttribute(String&& text, std::int32_t order)
{
    // The name is text's own: used before text is taken over (the stored entry's name
    // is made before its value).
    const std::string& name = text.getTag();
    if (order != -1)
        m_orders[name] = static_cast<std::uint32_t>(order);
    m_localizeAttributes.insert_or_assign(name, std::move(text));
}

const String& LocalizeBase::getLocalizeAttribute(const std::string& name) const
{
    auto found = m_localizeAttributes.find(name);
    return found == m_localizeAttributes.end() ? emptyString() : found->second;
}

std::size_t LocalizeBase::getLocalizeAttributeCount() const
{
    return m_localizeAttributes.size();
}

// Either kind of attribute is enough to make the object non-empty.
bool LocalizeBase::isEmpty() const
{
    return m_localizeAttributes.empty() && Base::isEmpty();
}

template <typename Encode>
void LocalizeBase::writeLocalized(std::string& out, Encode encode) const
{
    for (const auto& attribute : m_localizeAttributes)
        writeElement(out, attribute.first, attribute.second.getLocalString(std::string()), encode);
}

// Shared by the toXML of LocalizeBase and of Map: inside adds its text after the object's own
// elements and before the end tag. The caller must have ruled out an empty object, as no check is
// made here.
template <typename Inside>
std::string LocalizeBase::written(Inside inside) const
{
    std::string out;
    writeStart(out, OwnEncoding{this});
    writeLocalized(out, OwnEncoding{this});
    inside(out);
    writeEnd(out);
    return out;
}

std::string LocalizeBase::toXML(const std::string& inner) const
{
    // Base::toXML of the localized elements followed by inner.
    if (isEmpty())
        return std::string();
    return written([&inner](std::string& out) { out += inner; });
}

// Appends to out only the elements whose names keep accepts. The object's own start and end tags
// and inner are written whatever the filter says.
void LocalizeBase::appendXML(std::string& out, const NameFilter& keep,
                             const std::string& inner) const
{
    if (isEmpty())
        return;
    const OwnEncoding encode{this};
    out += '<';
    out += getTag();
    out += '>';
    for (const auto& attribute : m_attributes)
    {
        // The tag is tested first, so the filter is never asked about it.
        if (attribute.first != tagName() && keep(attribute.first))
            writeElement(out, attribute.first, attribute.second, encode);
    }
    for (const auto& attribute : m_localizeAttributes)
    {
        if (keep(attribute.first))
            writeElement(out, attribute.first, attribute.second.getLocalString(std::string()),
                         encode);
    }
    out += inner;
    writeEnd(out);
}

// Encodes straight into out with appendXmlText instead of building a string per value through
// encodeForXML. A Map uses it for each of its objects.
void LocalizeBase::appendStoredXML(std::string& out, const std::string& inner) const
{
    if (m_localizeAttributes.empty() && m_attributes.empty())
        return;
    writeStart(out, VornDiags::Common::appendXmlText);
    writeLocalized(out, VornDiags::Common::appendXmlText);
    out += inner;
    writeEnd(out);
}

// ---- Map

Map::Map(const std::string& name) : LocalizeBase(std::string(), name) {}

Map::~Map() = default;

// Relies on the entries being sorted. lower_bound stops at the first key not less than the one
// sought, so equality has to be checked before it counts as found.
std::vector<Map::Entry>::const_iterator Map::find(const std::string& key) const
{
    auto found = std::lower_bound(m_objects.begin(), m_objects.end(), key, keyLess<Entry>);
    return found != m_objects.end() && *found->key == key ? found : m_objects.end();
}

void Map::setObject(const LocalizeBase& object)
{
    // Copied first: object may be one of this map's own.
    store(std::make_shared<const LocalizeBase>(object));
}

void Map::setObject(LocalizeBase&& object)
{
    store(std::make_shared<const LocalizeBase>(std::move(object)));
}

// Keeps the entries sorted and their keys unique, which find depends on.
void Map::store(std::shared_ptr<const LocalizeBase> copy)
{
    // Points into the shared object, not into the entry. Moving the pointer or growing the vector
    // leaves that object where it is, so the key stays valid as long as the entry holds it.
    const std::string* key = &copy->getKeyValue();
    // Maps are mostly built in key order: then the new key goes last.
    if (m_objects.empty() || *m_objects.back().key < *key)
    {
        m_objects.push_back(Entry{key, std::move(copy)});
        return;
    }
    // With keys "1" and "3", storing "2" inserts before "3", while storing "3" again replaces that
    // entry. Selections sharing the replaced object keep it alive.
    auto at = std::lower_bound(m_objects.begin(), m_objects.end(), *key, keyLess<Entry>);
    if (at != m_objects.end() && *at->key == *key)
        *at = Entry{key, std::move(copy)};
    else
        m_objects.insert(at, Entry{key, std::move(copy)});
}

const LocalizeBase& Map::getObject(const std::string& key) const
{
    auto found = find(key);
    return found == m_objects.end() ? emptyLocalizeBase() : *found->object;
}

// The index is a position in key order, so storing a new object can shift it. An index out of
// range gives the empty object.
const LocalizeBase& Map::getObject(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_objects.size())
        return emptyLocalizeBase();
    return *m_objects[static_cast<std::size_t>(index)].object;
}

std::size_t Map::getObjectCount() const
{
    return m_objects.size();
}

// Only the objects count here: a map with a tag and attributes but no objects is empty, and toXML
// then gives no text.
bool Map::isEmpty() const
{
    return m_objects.empty();
}

std::string Map::toXML(const std::string& inner) const
{
    // LocalizeBase::toXML of the objects' XML followed by inner, written as one text.
    if (isEmpty())
        return std::string();
    // The map's own elements come first, then its objects in key order, then inner.
    return written(
        [this, &inner](std::string& out)
        {
            for (const auto& entry : m_objects)
                entry.object->appendStoredXML(out, std::string());
            out += inner;
        });
}

// The selected entries share their objects with this map, so no object is copied. They are visited
// in key order, which keeps the result sorted without a search.
Map Map::getObjectMap(const std::string& name, const std::string& value) const
{
    Map selection{std::string()};
    // Assigning through the base class copies the map's own attributes but not its objects.
    static_cast<LocalizeBase&>(selection) = static_cast<const LocalizeBase&>(*this);
    // An empty value changes nothing here, and the loop then selects the objects that lack the
    // attribute, because getAttribute gives an empty text for them.
    selection.setAttribute(name, value);
    for (const auto& entry : m_objects)
    {
        if (entry.object->getAttribute(name) == value)
            selection.m_objects.push_back(entry);
    }
    return selection;
}

} // namespace ZRMInterface
