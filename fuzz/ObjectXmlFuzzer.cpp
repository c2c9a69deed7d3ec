// Object XML of keyed objects, localized objects and maps built from any attribute
// values: the document parses and every element holds what was stored, read back as the
// escaping rule says. The input is a program of operations on one map, each an operation
// byte and its operands (ByteReader); names come from lists of valid element names, as
// the system's names are its own, and every value is taken from the input.
#include "FuzzSupport.h"

#include "zrm/KeyedObjects.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using ZRMInterface::Base;
using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;

namespace
{

// The first entry also serves as the tag of the object that exists before any operation has run.
const std::vector<std::string> TAGS = {
    "device", "test", "Dev_1", "x-y.z", "\xC3\xA9l\xC3\xA9ment", "deviceMap", "_t"};
// "_Key" is in this list, so a plain attribute write can change an object's key, and the selection
// can be made by key. "_tag" is left out, so no operation rewrites a tag once its object is built.
const std::vector<std::string> PLAIN = {
    "deviceName", "_Key",  "Dev_Char_V_1",      "a",
    "order",      "x.y-z", "\xC3\xA9t\xC3\xA9", "testAlertString"};
// No name here may also be in PLAIN: ObjectModel keeps the orders of both kinds in one map by
// name, so a shared name would mix up the two orders.
const std::vector<std::string> LOCALIZED = {"testName", "deviceDescription", "L\xC3\xA9gende", "l"};
// The empty code stands for the default language of the text it is used with.
const std::vector<std::string> LANGUAGES = {"", "en", "de"};

const std::string TAG = "_tag";
const std::string KEY = "_Key";

// What an object holds, kept by the rules of KeyedObjects.h.
struct ObjectModel
{
    // Sorted by the bytes of the name, which is also the element order checkObject demands:
    // "Dev_Char_V_1" comes before "_Key", and "_Key" before "a".
    std::map<std::string, std::string> plain; // tag and key included
    std::map<std::string, std::string> localized;
    std::map<std::string, std::uint32_t> orders;

    // An empty value changes nothing, not even the order, and an order counts only when the name
    // is new. After set("a", "x", 5), a call set("a", "y", 7) leaves "y" with order 5; had the
    // first call given no order, the 7 would be dropped as well.
    void set(const std::string& name, const std::string& value,
             std::uint32_t order = Base::NO_ORDER)
    {
        if (value.empty())
            return;
        const bool known = plain.count(name) != 0;
        plain[name] = value;
        if (!known && order != Base::NO_ORDER)
            orders[name] = order;
    }

    // Unlike set, this stores an empty text too, and a later order replaces an earlier one. An
    // order of -1 keeps whatever order is there; other negative values wrap, so -2 is expected as
    // 4294967294.
    void setLocalized(const std::string& name, const std::string& text, std::int32_t order)
    {
        localized[name] = text;
        if (order != -1)
            orders[name] = static_cast<std::uint32_t>(order);
    }

    std::string key() const
    {
        const auto found = plain.find(KEY);
        return found == plain.end() ? std::string() : found->second;
    }

    // True only for a default-made model, since newObject with a tag from TAGS always leaves
    // "_tag" in plain.
    bool empty() const { return plain.empty() && localized.empty(); }
};

ObjectModel newObject(const std::string& key, const std::string& tag)
{
    ObjectModel model;
    model.set(TAG, tag);
    // An empty key is ignored by set, so such an object has no "_Key" element and key() gives the
    // empty text.
    model.set(KEY, key);
    return model;
}

// A localized text built from the input, the text its default language gives, and the
// checks of its own XML.
ZRMInterface::String makeString(ByteReader& in, std::string& defaultText)
{
    const std::string& name = in.pick(LOCALIZED);
    const std::string& language = in.pick(LANGUAGES);
    ZRMInterface::String text(language, name);
    std::map<std::string, std::string> texts; // by language code
    // Zero to three texts are stored. An empty one leaves the earlier text of its language in
    // place, and an empty code writes to the default language: with default "en", "A" under "" and
    // then "B" under "en" leaves "B".
    for (int n = in.byte() % 4; n > 0; --n)
    {
        const std::string& code = in.pick(LANGUAGES);
        const std::string value = in.text();
        text.setLocalString(code, value);
        if (!value.empty())
            texts[code.empty() ? language : code] = value;
    }
    // Indexing adds an empty text when the default language was never given one, so the expected
    // XML is then an element without text.
    defaultText = texts[language];
    expect(text.getLocalString(std::string()) == defaultText, "default-language text differs",
           {text.getLocalString(std::string()), defaultText});

    const std::string xml = text.toXML();
    XmlDocument doc(xml);
    expect(doc.root() != nullptr && nodeName(doc.root()) == name, "localized text XML", {xml});
    expect(nodeText(doc.root()) == xmlReadBack(defaultText, false),
           "localized text reads back differently", {defaultText, xml});
    return text;
}

std::uint32_t readOrder(ByteReader& in)
{
    // An odd byte means no order and takes no further input; an even byte is followed by the word
    // that holds the order.
    return in.byte() & 1 ? Base::NO_ORDER : in.word();
}

std::int32_t readLocalizedOrder(ByteReader& in)
{
    return in.byte() & 1 ? -1 : static_cast<std::int32_t>(in.word());
}

void checkLeaf(xmlNodePtr node, const std::string& name, const std::string& value,
               const ObjectModel& owner)
{
    expect(nodeName(node) == name, "attribute element out of place", {nodeName(node), name});
    expect(elementChildren(node).empty(), "attribute element holds elements", {name});
    const std::string text = nodeText(node);
    const std::string expected = xmlReadBack(value, false);
    expect(text == expected, "attribute reads back differently", {name, value, text, expected});
    const auto order = owner.orders.find(name);
    const std::optional<std::string> written = nodeAttribute(node, "order");
    const std::optional<std::string> wanted =
        order == owner.orders.end() ? std::nullopt
                                    : std::optional<std::string>(std::to_string(order->second));
    // Comparing optionals keeps a missing attribute apart from order 0, which has to be written as
    // "0".
    expect(written == wanted, "order attribute differs",
           {name, written.value_or("(none)"), wanted.value_or("(none)")});
}

// node is the element of model, with the objects of a map (inner) after its attributes.
void checkObject(xmlNodePtr node, const ObjectModel& model,
                 const std::map<std::string, ObjectModel>& inner)
{
    expect(nodeName(node) == model.plain.at(TAG), "element name is not the tag",
           {nodeName(node), model.plain.at(TAG)});
    // elementChildren passes over text nodes, so stray text between the elements has to be looked
    // for in the raw child list.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        expect(child->type == XML_ELEMENT_NODE, "text between attribute elements",
               {nodeName(node)});
    const std::vector<xmlNodePtr> children = elementChildren(node);
    std::size_t at = 0;
    // Hands out the children one by one, so a missing element fails here and a surplus one at the
    // final count.
    const auto next = [&]() -> xmlNodePtr
    {
        expect(at < children.size(), "element missing", {nodeName(node)});
        return children[at++];
    };
    for (const auto& attribute : model.plain)
        if (attribute.first != TAG)
            checkLeaf(next(), attribute.first, attribute.second, model);
    for (const auto& attribute : model.localized)
        checkLeaf(next(), attribute.first, attribute.second, model);
    // An empty object is counted by the map but writes no element. Skipping it also keeps the tag
    // lookup at the top from throwing, as its model has no "_tag". Inner objects get no objects of
    // their own, so the recursion ends one level down.
    for (const auto& object : inner)
        if (!object.second.empty())
            checkObject(next(), object.second, {});
    expect(at == children.size(), "elements left over", {nodeName(node)});
}

void checkMap(const Map& map, const ObjectModel& model,
              const std::map<std::string, ObjectModel>& objects)
{
    expect(map.getObjectCount() == objects.size(), "object count differs");
    for (const auto& object : objects)
        expect(map.getObject(object.first).getKeyValue() == object.second.key(),
               "object not found by its key", {object.first});
    const std::string xml = map.toXML(std::string());
    // This depends on the number of objects, not on what they hold: a map whose attributes are set
    // but that has no object gives the empty text, while one holding just the empty object still
    // gives a document with its own attributes.
    if (objects.empty())
    {
        expect(xml.empty(), "a map without objects wrote a document", {xml});
        return;
    }
    XmlDocument doc(xml);
    expect(doc.root() != nullptr, "map document does not parse", {xml});
    checkObject(doc.root(), model, objects);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    // The selection operands are read before the operations, so a long program cannot use up their
    // bytes.
    const std::string& selectName = in.pick(PLAIN);
    const std::string selectValue = in.text();

    Map map(in.pick(TAGS));
    ObjectModel mapModel = newObject(std::string(), map.getTag());
    std::map<std::string, ObjectModel> objects; // by key
    LocalizeBase current(std::string(), TAGS[0]);
    ObjectModel currentModel = newObject(std::string(), TAGS[0]);

    // The step limit bounds the work for one input and keeps the map to at most 64 objects.
    for (int steps = 0; steps < 64 && !in.atEnd(); ++steps)
    {
        const std::uint8_t operation = in.byte() % 8;
        const bool onMap = operation == 4 || operation == 5;
        LocalizeBase& object = onMap ? static_cast<LocalizeBase&>(map) : current;
        // The real object and its model are chosen together, so cases 1 and 2 serve the current
        // object and cases 4 and 5 the map with the same code.
        ObjectModel& model = onMap ? mapModel : currentModel;
        switch (operation)
        {
        case 0:
        {
            const std::string& tag = in.pick(TAGS);
            const std::string key = in.text();
            current = LocalizeBase(key, tag);
            currentModel = newObject(key, tag);
            break;
        }
        case 1:
        case 4:
        {
            // Operands go into locals one statement at a time because C++ does not fix the order
            // in which call arguments are evaluated, and the reads must follow the input order.
            const std::string& name = in.pick(PLAIN);
            const std::string value = in.text();
            const std::uint32_t order = readOrder(in);
            object.setAttribute(name, value, order);
            model.set(name, value, order);
            break;
        }
        case 2:
        case 5:
        {
            std::string defaultText;
            const ZRMInterface::String text = makeString(in, defaultText);
            const std::int32_t order = readLocalizedOrder(in);
            object.setLocalizeAttribute(text, order);
            model.setLocalized(text.getTag(), defaultText, order);
            break;
        }
        case 3:
            map.setObject(current);
            // The model is copied, so later changes to the current object must not show in the
            // stored one. A second object with the same key replaces the first.
            objects[currentModel.key()] = currentModel;
            break;
        case 6:
        {
            const std::string key = in.text();
            current.setKeyValue(key);
            // An empty key leaves the old key in place. Objects already stored in the map stay
            // under the key they had.
            currentModel.set(KEY, key);
            break;
        }
        case 7:
        {
            // One of the map's own objects stored again; outside the range the empty one.
            const std::int32_t index = static_cast<std::int32_t>(in.byte()) - 8;
            // Positions follow the byte order of the keys. With two objects, operand byte 9 gives
            // index 1, the second of them, while bytes 7 and 10 give -1 and 2, both outside.
            map.setObject(map.getObject(index));
            auto found = objects.begin();
            if (index >= 0 && static_cast<std::size_t>(index) < objects.size())
                std::advance(found, index);
            else
                found = objects.end();
            // The empty object has the empty key, so it takes the place of any keyless object
            // stored before.
            if (found == objects.end())
                objects[std::string()] = ObjectModel();
            break;
        }
        }
    }
    checkMap(map, mapModel, objects);

    // The selection: the map's own attributes with name = value, and its matching objects.
    const Map selection = map.getObjectMap(selectName, selectValue);
    ObjectModel selectionModel = mapModel;
    // An empty selectValue adds nothing here, and an attribute the map already has takes the new
    // value but keeps its order.
    selectionModel.set(selectName, selectValue);
    std::map<std::string, ObjectModel> selected;
    for (const auto& object : objects)
    {
        const auto found = object.second.plain.find(selectName);
        const std::string value =
            found == object.second.plain.end() ? std::string() : found->second;
        // A missing attribute counts as the empty text, so an empty selectValue picks the objects
        // without that attribute, the empty object among them.
        if (value == selectValue)
            selected.insert(object);
    }
    // When nothing matches, checkMap expects the selection to write no document, even though it
    // has attributes.
    checkMap(selection, selectionModel, selected);
    return 0;
}
