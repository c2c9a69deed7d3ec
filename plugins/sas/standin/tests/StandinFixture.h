// A private copy of the stand-in libraries with a scenario file of the test's own, bound
// with dlopen; each test gets fresh library state because each copy is a different file.
#ifndef SAS_STANDIN_FIXTURE_H
#define SAS_STANDIN_FIXTURE_H

#include "sas/StoreLib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Sets up a temporary directory with both libraries, and offers the helpers that build requests
// and read back what the library logged. A test writes its scenario first, then binds an entry
// point, sends records through it and compares replies and journal lines. The directory ties these
// steps together: the scenario, the library copies and the journal all sit in it. TearDown closes
// the handles that bind collected and deletes the directory, so entry points must not be used
// after the test.
class StandinFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/sas-standin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        for (const char* name : {"libstorelib.so", "libstorelibir.so"})
            std::filesystem::copy_file(std::string(SAS_STANDIN_DIR) + "/" + name,
                                       m_dir + "/" + name);
    }

    void TearDown() override
    {
        for (void* h : m_handles)
            dlclose(h);
        std::filesystem::remove_all(m_dir);
    }

    void writeScenario(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the next library call.
        std::ofstream(m_dir + "/storelib.scenario") << text;
    }

    // Binds the entry point of one of the two libraries (after writeScenario).
    PFN_ProcessLibCommand bind(bool ir = false)
    {
        const std::string path = m_dir + (ir ? "/libstorelibir.so" : "/libstorelib.so");
        // RTLD_LOCAL keeps the symbols of one copy from serving another, and RTLD_NOW makes an
        // unresolved symbol fail here instead of in a later call.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A fatal assertion needs a void function, so a failure is recorded and null returned;
        // callers stop on it with ASSERT_TRUE.
        EXPECT_NE(h, nullptr) << dlerror();
        if (!h)
            return nullptr;
        m_handles.push_back(h);
        return reinterpret_cast<PFN_ProcessLibCommand>(
            dlsym(h, ir ? "ProcessLibCommandIR" : "ProcessLibCommand"));
    }

    std::vector<std::string> journal() const
    {
        // A journal that does not exist yet gives an empty list, not an error.
        std::ifstream in(m_dir + "/storelib.journal");
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    std::string lastJournal() const
    {
        const std::vector<std::string> j = journal();
        return j.empty() ? "" : j.back();
    }

    static SL_LIB_CMD_PARAM_T record(uint8_t type, uint8_t cmd, uint32_t ctrl, void* data,
                                     uint32_t size)
    {
        // Zeroes the whole record, so deviceRef and cmdParam are zero unless a test fills them.
        // The data pointer is borrowed and must outlive the call.
        SL_LIB_CMD_PARAM_T p{};
        p.cmdType = type;
        p.cmd = cmd;
        p.ctrlId = ctrl;
        p.pData = data;
        p.dataSize = size;
        return p;
    }

    static void setRefWords(SL_LIB_CMD_PARAM_T& p, uint32_t deviceId, uint32_t debugLevel)
    {
        // On a little-endian machine the words 5 and 2 appear in the journal as
        // ref=0500000002000000.
        std::memcpy(p.deviceRef, &deviceId, 4);
        std::memcpy(p.deviceRef + 4, &debugLevel, 4);
    }

    // A pass-through request as the callers build it: header, data, one spare byte.
    struct PassThrough
    {
        // record.pData points into this vector. Moving the struct keeps that pointer good, but a
        // copy's record still points at the source's buffer, so use a copy only to read a reply.
        std::vector<uint8_t> buffer;
        SL_LIB_CMD_PARAM_T record{};

        SL_SCSI_PASSTHRU_T& header()
        {
            return *reinterpret_cast<SL_SCSI_PASSTHRU_T*>(buffer.data());
        }
        uint8_t* data() { return buffer.data() + sizeof(SL_SCSI_PASSTHRU_T); }
    };

    static PassThrough passThrough(uint32_t ctrl, uint16_t target, std::vector<uint8_t> cdb,
                                   uint32_t dataLength, uint8_t direction, uint16_t timeout = 180)
    {
        PassThrough pt;
        // For 32 data bytes this is 64 + 32 + 1 = 97, the size the journal shows. The zero fill
        // also leaves the status and sense fields clear, which the library insists on.
        pt.buffer.assign(SL_SCSI_PASSTHRU_SIZE(dataLength), 0);
        SL_SCSI_PASSTHRU_T& h = pt.header();
        h.targetId = target;
        h.lun1 = 1;
        h.direction = direction;
        h.timeout = timeout;
        h.cdbLength = static_cast<uint8_t>(cdb.size());
        std::memcpy(h.cdb, cdb.data(), std::min<size_t>(cdb.size(), 16));
        h.dataLength = dataLength;
        pt.record = record(SL_CMD_TYPE_PASSTHRU, SL_SCSI_PASSTHRU, ctrl, pt.buffer.data(),
                           static_cast<uint32_t>(pt.buffer.size()));
        // The reference repeats the target in its first two bytes; the library refuses a request
        // where it differs from the header.
        std::memcpy(pt.record.deviceRef, &target, 2);
        return pt;
    }

    std::string m_dir;
    std::vector<void*> m_handles;
};

#endif
