/*
 * Creates the single main object on first use and keeps the state that the job leaves with it: the
 * processor pointer and the exit status. The configuration pointer is static and is filled by the
 * constructor, so getInstance has to run before getConfig gives anything but null.
 */
#include "BriskCliMain.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"

#include "zrm/interface.h"

#include <mutex>

namespace VornDiags
{
namespace BriskCli
{

namespace
{
std::mutex s_instanceMutex;
}

std::atomic<BriskCliMain*> BriskCliMain::s_pInstance{nullptr};
BriskCliConfig* BriskCliMain::s_pConfig = nullptr;

BriskCliMain* BriskCliMain::getInstance()
{
    BriskCliMain* instance = s_pInstance.load();
    if (instance != nullptr)
        return instance;
    std::lock_guard<std::mutex> guard(s_instanceMutex);
    // Checked again under the mutex: another thread may have created the object between the first
    // load and the lock.
    if (s_pInstance.load() == nullptr)
        s_pInstance.store(new BriskCliMain());
    return s_pInstance.load();
}

BriskCliMain::BriskCliMain() : m_processor(nullptr), m_exitStatus(0), m_exitStatusSet(false)
{
    s_pConfig = BriskCliConfig::getInstance(BriskCliConstants::s_configFileName);
}

BriskCliMain::~BriskCliMain()
{
    delete s_pConfig;
    s_pConfig = nullptr;
    delete ZRMInterface::InterfaceManager::getInstance("en");
    BriskCliMain* self = this;
    // Clears the pointer only if it still names this object.
    s_pInstance.compare_exchange_strong(self, nullptr);
}

BriskCliConfig* BriskCliMain::getConfig()
{
    return s_pConfig;
}

CliJobProcessor* BriskCliMain::getProcessor() const
{
    return m_processor.load();
}

void BriskCliMain::setProcessor(CliJobProcessor* processor)
{
    m_processor.store(processor);
}

void BriskCliMain::setExitStatus(int status)
{
    m_exitStatus = status;
    m_exitStatusSet = true;
}

bool BriskCliMain::hasExitStatus() const
{
    return m_exitStatusSet;
}

int BriskCliMain::getExitStatus() const
{
    return m_exitStatus;
}

} // namespace BriskCli
} // namespace VornDiags
