// ServiceState: what the main window shows of the command server: the status label
// ("侦听连接" while listening, "停止服务" when stopped), the enabled states of the
// start and stop buttons, and the path label ("服务器路径：" + web root). The listener sets it; the
// window (when there is one) shows it and may register a callback that runs after each change (on
// the changing thread).
//
// Thread-safe: every member is guarded by one mutex.
#ifndef TAVREL_SERVER_SERVICE_STATE_H_
#define TAVREL_SERVER_SERVICE_STATE_H_

#include <functional>
#include <mutex>
#include <string>

namespace tavrel {

class ServiceState {
 public:
  struct Snapshot {
    std::string statusLabel;  // GBK
    bool startEnabled = true;
    bool stopEnabled = false;
    std::string pathLabel;  // GBK
  };

  Snapshot Get() const;
  void SetStatusLabel(const std::string& gbkText);
  void SetButtons(bool startEnabled, bool stopEnabled);
  void SetPathLabel(const std::string& gbkText);
  // Runs after every change; must not call back into this object's setters.
  void SetOnChange(std::function<void()> onChange);

 private:
  void Notify();

  mutable std::mutex mu_;
  Snapshot state_;                  // guarded by mu_
  std::function<void()> onChange_;  // guarded by mu_
};

}  // namespace tavrel

#endif  // TAVREL_SERVER_SERVICE_STATE_H_
