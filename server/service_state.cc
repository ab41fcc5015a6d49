// ServiceState: the listener's state as the window shows it.
#include "server/service_state.h"

namespace tavrel {

// Holds the window's view of the server under one mutex. Each setter changes its fields under the
// lock, then calls Notify. Get returns a copy of all the fields.
ServiceState::Snapshot ServiceState::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

void ServiceState::SetStatusLabel(const std::string& gbkText) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_.statusLabel = gbkText;
  }
  Notify();
}

void ServiceState::SetButtons(bool startEnabled, bool stopEnabled) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_.startEnabled = startEnabled;
    state_.stopEnabled = stopEnabled;
  }
  Notify();
}

void ServiceState::SetPathLabel(const std::string& gbkText) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_.pathLabel = gbkText;
  }
  Notify();
}

void ServiceState::SetOnChange(std::function<void()> onChange) {
  std::lock_guard<std::mutex> lock(mu_);
  onChange_ = std::move(onChange);
}

void ServiceState::Notify() {
  // The callback is copied under the lock and run after it is released, so the callback may call
  // Get without deadlocking.
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> lock(mu_);
    f = onChange_;
  }
  if (f) f();
}

}  // namespace tavrel
