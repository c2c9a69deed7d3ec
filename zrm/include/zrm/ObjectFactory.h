// The object factory: turns what the controller reports about one package, test, device,
// request or event into one model object and enters it into a map.
#ifndef ZRM_OBJECTFACTORY_H
#define ZRM_OBJECTFACTORY_H

#include "zrm/KeyedObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VornDiags
{
namespace DeviceEnum
{
class IDevice;
}
namespace Diag
{
class DiagnosticEvent;
}
namespace Tessel
{
class DiagnosticPackage;
class DiagDevice;
class TestRequest;
} // namespace Tessel
} // namespace VornDiags

namespace ZRMInterface
{
class Request;
}

namespace ZRMEngine
{

class ObjectFactory
{
public:
    // The factory, created with language on the first call; later arguments are ignored.
    // A language that is no valid code (see InterfaceManager) is taken as "en".
    static ObjectFactory* getInstance(const std::string& language);
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    const std::string& getLanguage() const { return m_language; }

    // Fills out with the controller's text of token in the factory's language, or with the
    // token itself when the controller has none (then false). An empty token or a package
    // index outside 0..count leaves out unchanged (false).
    bool createString(std::int32_t packageIndex, const std::string& token,
                      ZRMInterface::String& out) const;
    bool createMessage(std::int32_t packageIndex, const std::string& token,
                       const std::vector<std::string>& parameters, ZRMInterface::String& out) const;

    // Each enters one object into map; false when nothing was entered.
    bool createPackage(std::int32_t packageIndex, ZRMInterface::Map& map) const;
    bool createTest(std::int32_t packageIndex, std::int32_t testId, ZRMInterface::Map& map) const;
    bool createDevice(std::int32_t packageIndex, std::int32_t deviceId,
                      ZRMInterface::Map& map) const;
    bool createRequest(std::int32_t requestId, ZRMInterface::Map& map) const;
    bool createReport(const VornDiags::Diag::DiagnosticEvent& event, ZRMInterface::Map& map) const;

    // Copies of objects of the stored maps, or of the empty object.
    ZRMInterface::LocalizeBase findPackage(std::int32_t packageIndex) const;
    ZRMInterface::LocalizeBase
    findPackage(const VornDiags::Tessel::DiagnosticPackage& package) const;
    ZRMInterface::LocalizeBase findTest(std::int32_t packageIndex, std::int32_t testId) const;
    ZRMInterface::LocalizeBase findDevice(std::int32_t packageIndex, std::int32_t deviceId) const;
    ZRMInterface::LocalizeBase findDevice(const VornDiags::Tessel::DiagDevice& device) const;
    ZRMInterface::LocalizeBase findRequest(std::int32_t requestId) const;

    // The key of a device in the device map: parent location "!" location, or the location
    // alone without a parent location.
    static std::string deviceKey(const VornDiags::DeviceEnum::IDevice& device);

private:
    explicit ObjectFactory(const std::string& language);

    // The text that fetch (controller, text out) hands out for token, into out.
    template <typename Fetch>
    bool fillText(std::int32_t packageIndex, const std::string& token, ZRMInterface::String& out,
                  Fetch fetch) const;
    ZRMInterface::String localized(std::int32_t packageIndex, const std::string& name,
                                   const char* token) const;
    // A request object keyed key over the test and device of the controller's request, with
    // the request defaults.
    ZRMInterface::Request newRequest(const VornDiags::Tessel::TestRequest& request,
                                     const std::string& key) const;

    std::string m_language;
    static ObjectFactory* s_pInstance;
};

// True when a sorts before b in byte order.
bool UDGreater(std::string a, std::string b);

} // namespace ZRMEngine

#endif
