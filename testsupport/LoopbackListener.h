// A listening socket on the loopback interface that counts the connections made to it,
// for tests that prove a library never reaches the network.
#ifndef TESTSUPPORT_LOOPBACKLISTENER_H
#define TESTSUPPORT_LOOPBACKLISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace TestSupport
{

class LoopbackListener
{
public:
    LoopbackListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_fd, 16) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool listening() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // "127.0.0.1:port"
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // "http://127.0.0.1:port" followed by path
    std::string url(const std::string& path) const { return "http://" + address() + path; }

    // The connections made so far: a loopback connect is complete when it returns, so
    // every one waits in the backlog until it is counted here.
    int connections() const
    {
        for (int client; m_fd >= 0 && (client = accept(m_fd, nullptr, nullptr)) >= 0;)
        {
            close(client);
            ++m_connections;
        }
        return m_connections;
    }
    bool reached() const { return connections() > 0; }

    // Waits, within a generous bound, until the count reaches n.
    bool waitFor(int n) const
    {
        for (int i = 0; i < 1000 && connections() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return connections() >= n;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    mutable int m_connections = 0;
};

} // namespace TestSupport

#endif
