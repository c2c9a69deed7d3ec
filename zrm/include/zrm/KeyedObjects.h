// Keyed objects: named text attributes with a tag and a key, printed as object XML.
//
// Names and keys are byte strings and sort in byte order (unsigned bytes, a prefix
// first), which is std::string's own order. Objects are values; lookups hand out
// read-only references into the object (valid until it is changed or destroyed) or to
// the shared empty objects below.
//
// The named constants and empty objects are references to objects that are made on
// first use and live until the library is unloaded. Every library that links this one
// is initialised after it, so they may be used from any static initialiser there.
#ifndef ZRM_KEYEDOBJECTS_H
#define ZRM_KEYEDOBJECTS_H

#include "SortedMap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZRMInterface
{

class Base
{
public:
    // The order argument of setAttribute that asks for no order.
    static constexpr std::uint32_t NO_ORDER = 0xFFFFFFFFu;

    static const std::string& _TAG;       // "_tag": name of the tag attribute
    static const std::string& _KEY;       // "Key": the key attribute is "_" + _KEY
    static const std::string& _SEPARATOR; // "__": joins the keys of composed objects
    static const std::string& _ORDER;     // "order": the XML attribute carrying an order
    static const std::string& _EMPTY_string;
    static const Base& _EMPTY_Base;

    Base(const std::string& key, const std::string& tag);
    virtual ~Base();
    Base(const Base&) = default;
    Base(Base&&) = default;
    Base& operator=(const Base&) = default;
    Base& operator=(Base&&) = default;

    // An empty value changes nothing. A new name is added (with order, unless NO_ORDER);
    // a present name gets the new value and keeps the order it had.
    void setAttribute(const std::string& name, const std::string& value,
                      std::uint32_t order = NO_ORDER);
    // The value, or _EMPTY_string.
    const std::string& getAttribute(const std::string& name) const;

    void setTag(const std::string& tag);
    const std::string& getTag() const;
    void setKeyValue(const std::string& key);
    const std::string& getKeyValue() const;

    // Number of attributes, tag and key included.
    std::size_t getAttributeCount() const;

    virtual bool isEmpty() const;
    // The object XML with inner written before the closing tag; the empty text for an
    // empty object, whatever inner is.
    virtual std::string toXML(const std::string& inner) const;
    // encodeXmlText (common/XmlText.h).
    virtual std::string encodeForXML(const std::string& text) const;

protected:
    // Writes one attribute element ("<name>value</name>", with the order when one is
    // recorded for name), the value written by encode (out, value).
    template <typename Encode>
    void writeElement(std::string& out, const std::string& name, const std::string& value,
                      Encode encode) const;
    // The start tag and the elements of the plain attributes; the end tag.
    template <typename Encode>
    void writeStart(std::string& out, Encode encode) const;
    void writeEnd(std::string& out) const;

    SortedMap<std::uint32_t> m_orders;
    SortedMap<std::string> m_attributes;
};

// A localized text: one text per language code and a default language. Its tag is the
// name under which it serves as a localized attribute; it has no key.
class String : public Base
{
public:
    static const String& _EMPTY_String;

    String(const std::string& defaultLanguage, const std::string& name);
    ~String() override;
    String(const String&) = default;
    String(String&&) = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) = default;

    // An empty language stands for the default language. An empty text changes nothing.
    void setLocalString(const std::string& language, const std::string& text);
    const std::string& getLocalString(const std::string& language) const;

    using Base::toXML;
    // "<name>text</name>" with the default-language text escaped; the empty text when the
    // String holds no attribute at all.
    virtual std::string toXML() const;
};

class LocalizeBase : public Base
{
public:
    static const LocalizeBase& _EMPTY_LocalizeBase;

    LocalizeBase(const std::string& key, const std::string& tag);
    // Takes the attributes and orders of object; no localized attributes.
    explicit LocalizeBase(const Base& object);
    ~LocalizeBase() override;
    LocalizeBase(const LocalizeBase&) = default;
    LocalizeBase(LocalizeBase&&) = default;
    LocalizeBase& operator=(const LocalizeBase&) = default;
    LocalizeBase& operator=(LocalizeBase&&) = default;

    // Stores a copy of text under its tag, replacing one of that name, even when it holds
    // no text. An order other than -1 is recorded for the name, replacing an earlier one.
    void setLocalizeAttribute(const String& text, std::int32_t order = -1);
    // The same, taking text over instead of copying it.
    void setLocalizeAttribute(String&& text, std::int32_t order = -1);
    // The String, or _EMPTY_String.
    const String& getLocalizeAttribute(const std::string& name) const;
    std::size_t getLocalizeAttributeCount() const;

    bool isEmpty() const override;
    // Tag, plain attributes, localized attributes (default-language texts), inner, end tag.
    std::string toXML(const std::string& inner) const override;

    // Says by its name whether an attribute element is written.
    using NameFilter = std::function<bool(const std::string&)>;
    // Appends what toXML (inner) gives, without the attribute elements whose names keep
    // refuses (a kept one with its order); nothing for an empty object.
    void appendXML(std::string& out, const NameFilter& keep, const std::string& inner) const;

protected:
    // The elements of the localized attributes (their default-language texts).
    template <typename Encode>
    void writeLocalized(std::string& out, Encode encode) const;
    // Start tag, plain and localized attribute elements, what inside (out) writes, end tag.
    template <typename Inside>
    std::string written(Inside inside) const;

    SortedMap<String> m_localizeAttributes;

private:
    friend class Map;
    // Appends what toXML (inner) gives, for an object of this very class (as a map holds
    // them), whose encodeForXML is Base's.
    void appendStoredXML(std::string& out, const std::string& inner) const;
};

// A named collection of copies of keyed objects, in byte order of their keys. Its tag is
// its name, the root element of its document.
class Map : public LocalizeBase
{
public:
    static const Map& _EMPTY_Map;

    explicit Map(const std::string& name);
    ~Map() override;
    Map(const Map&) = default;
    Map(Map&&) = default;
    Map& operator=(const Map&) = default;
    Map& operator=(Map&&) = default;

    // Stores a copy (its LocalizeBase part) under the object's key, replacing whole an
    // object stored under that key.
    void setObject(const LocalizeBase& object);
    // The same, taking the object over instead of copying it.
    void setObject(LocalizeBase&& object);
    // The object under key, or _EMPTY_LocalizeBase.
    const LocalizeBase& getObject(const std::string& key) const;
    // The object at index in key order from 0, or _EMPTY_LocalizeBase outside 0..count-1.
    const LocalizeBase& getObject(std::int32_t index) const;
    std::size_t getObjectCount() const;

    // Yes when the map holds no object; its own attributes do not count.
    bool isEmpty() const override;
    // The map document; the empty text when the map holds no object.
    std::string toXML(const std::string& inner) const override;
    // A new map with this map's own attributes, the attribute name = value recorded on it,
    // and copies of the objects whose attribute name equals value (an empty value selects
    // the objects without that attribute).
    virtual Map getObjectMap(const std::string& name, const std::string& value) const;

private:
    // A stored object is never changed, only replaced, so copies of a map (and sub-maps)
    // share their objects instead of copying each, and an entry's key is the object's own
    // key text, which lives as long as the object: copying a map copies no text.
    struct Entry
    {
        const std::string* key;
        std::shared_ptr<const LocalizeBase> object;
    };
    std::vector<Entry>::const_iterator find(const std::string& key) const;
    void store(std::shared_ptr<const LocalizeBase> object);

    // Sorted by key, so that lookups by index are direct.
    std::vector<Entry> m_objects;
};

} // namespace ZRMInterface

#endif
