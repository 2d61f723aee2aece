// A driver source for tests: the capture-window service asks a function of the test for its
// drivers, and the source counts the connections it is told about.
#pragma once

#include "platform/capture/capture_driver.h"
#include "platform/capture/driver_source.h"

#include <functional>
#include <memory>
#include <utility>

namespace capture_test {

class FactorySource final : public platform::capture::DriverSource {
 public:
  using Factory = std::function<std::unique_ptr<platform::capture::CaptureDriver>(int index)>;
  explicit FactorySource(Factory factory) : m_factory(std::move(factory)) {}

  std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(int index) override {
    return m_factory ? m_factory(index) : nullptr;
  }
  void ConnectionChanged(int /*index*/, bool connected) override { connected ? ++connects : ++disconnects; }

  int connects = 0;     // connections the service reported
  int disconnects = 0;  // failed connections and disconnections it reported

 private:
  Factory m_factory;
};

// Makes `source` the service's for one scope (a test), and none again after it.
class UseSource {
 public:
  explicit UseSource(platform::capture::DriverSource* source) { platform::capture::SetDriverSource(source); }
  ~UseSource() { platform::capture::SetDriverSource(nullptr); }
  UseSource(const UseSource&) = delete;
  UseSource& operator=(const UseSource&) = delete;
};

}  // namespace capture_test
