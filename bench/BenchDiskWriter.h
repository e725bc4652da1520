#pragma once
// A busy disk beside a benchmark: 64 MiB written and synced into a file, again
// and again, on a thread of its own.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace benchdisk {

class TDiskWriter {
public:
    explicit TDiskWriter(QString file) : file_(QFile::encodeName(file)) {}
    ~TDiskWriter() { Stop(); }
    void Start()
    {
        stop_ = false;
        thread_ = std::thread([this] {
            std::vector<char> block(1 << 20, 0);
            while (!stop_) {
                const int fd = ::open(file_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                for (int i = 0; i < 64 && !stop_; ++i)
                    if (::write(fd, block.data(), block.size()) < 0)
                        break;
                ::fsync(fd);
                ::close(fd);
            }
            ::unlink(file_.constData());
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    QByteArray file_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace benchdisk
