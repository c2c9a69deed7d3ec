// Hands the ioctls of a node of umockdev's test bed to a node of a simulated bus, so that
// code using the real system calls (the Linux seam) meets simulated devices. The handler
// runs on umockdev's worker thread; the program must run with libumockdev-preload.so.0.
#pragma once

#include "tapesim/Bus.h"

#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace TapeSim
{

// Answers SG_GET_SCSI_ID, SG_GET_VERSION_NUM and SG_IO requests made on a test bed node by calling
// the simulated bus through a descriptor opened on the same path. The constructor opens that
// descriptor and attaches a signal handler. For an ioctl, the handler makes the caller's memory
// reachable, calls the bus, and completes the request with its result and errno. Construction does
// not throw on failure, so a user must check attached() before relying on the node.
class UmockdevBridge
{
public:
    // Serves `path` of `testbed` (already added to it) from the same path of `bus`.
    UmockdevBridge(UMockdevTestbed* testbed, Bus& bus, const std::string& path)
        : m_testbed(testbed), m_bus(bus), m_path(path)
    {
        // A failed open leaves m_fd negative, which makes attached() false while error() stays
        // empty, since m_error takes only the attach message.
        m_fd = m_bus.open(path, TapePlatform::OpenMode::ReadWriteNonBlocking);
        m_handler = umockdev_ioctl_base_new();
        // The signal keeps a raw pointer to this object. It is connected before the attach, so the
        // first ioctl already finds its handler.
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&UmockdevBridge::handle), this);
        GError* error = nullptr;
        m_attached = umockdev_testbed_attach_ioctl(testbed, path.c_str(), m_handler, &error);
        if (error != nullptr)
        {
            m_error = error->message;
            g_clear_error(&error);
        }
    }
    ~UmockdevBridge()
    {
        // The handler uses m_bus and m_fd, so the node is detached before the handler is released
        // and the descriptor closed.
        if (m_attached)
        {
            umockdev_testbed_detach_ioctl(m_testbed, m_path.c_str(), nullptr);
        }
        g_object_unref(m_handler);
        if (m_fd >= 0)
        {
            m_bus.close(m_fd);
        }
    }
    // A copy would detach the node and close the descriptor a second time.
    UmockdevBridge(const UmockdevBridge&) = delete;
    UmockdevBridge& operator=(const UmockdevBridge&) = delete;

    bool attached() const { return m_attached && m_fd >= 0; }
    const std::string& error() const { return m_error; }

private:
    // Swaps the client address stored at `offset` for a local copy of `length` bytes, which is
    // synced back when the request completes. Returns null on failure.
    static UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset,
                                      std::size_t length)
    {
        GError* error = nullptr;
        UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
        g_clear_error(&error);
        return resolved;
    }

    static gboolean handle(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* bridge = static_cast<UmockdevBridge*>(self);
        gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // An unknown request keeps these values and completes as -1 with ENOTTY.
        int rc = -1;
        errno = ENOTTY;
        if (request == SG_GET_SCSI_ID)
        {
            if (UMockdevIoctlData* d = resolve(arg, 0, sizeof(sg_scsi_id)))
            {
                rc =
                    bridge->m_bus.sgGetScsiId(bridge->m_fd, reinterpret_cast<sg_scsi_id*>(d->data));
            }
        }
        else if (request == SG_GET_VERSION_NUM)
        {
            if (UMockdevIoctlData* d = resolve(arg, 0, sizeof(int)))
            {
                rc = bridge->m_bus.sgGetVersionNum(bridge->m_fd, reinterpret_cast<int*>(d->data));
            }
        }
        else if (request == SG_IO)
        {
            if (UMockdevIoctlData* d = resolve(arg, 0, sizeof(sg_io_hdr)))
            {
                auto* hdr = reinterpret_cast<sg_io_hdr*>(d->data);
                // Resolving rewrites cmdp inside the header, so the bus can follow it as an
                // ordinary pointer. The same holds for dxferp and sbp below.
                bool ok = resolve(d, offsetof(sg_io_hdr, cmdp), hdr->cmd_len) != nullptr;
                // A length with a null dxferp is passed on unresolved, because the bus itself
                // refuses it with EFAULT.
                if (ok && hdr->dxfer_len != 0 && hdr->dxferp != nullptr)
                {
                    ok = resolve(d, offsetof(sg_io_hdr, dxferp), hdr->dxfer_len) != nullptr;
                }
                if (ok && hdr->mx_sb_len != 0 && hdr->sbp != nullptr)
                {
                    ok = resolve(d, offsetof(sg_io_hdr, sbp), hdr->mx_sb_len) != nullptr;
                }
                if (ok)
                {
                    rc = bridge->m_bus.sgIo(bridge->m_fd, hdr);
                }
                else
                {
                    errno = EFAULT;
                }
            }
        }
        // errno goes along only with a failure, since a successful call may leave an old value in
        // it.
        umockdev_ioctl_client_complete(client, rc, rc < 0 ? errno : 0);
        return TRUE;
    }

    UMockdevTestbed* m_testbed;
    Bus& m_bus;
    std::string m_path;
    int m_fd = -1;
    UMockdevIoctlBase* m_handler = nullptr;
    bool m_attached = false;
    std::string m_error;
};

} // namespace TapeSim
