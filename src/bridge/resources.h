// Resource tables: host objects that outlive the command that made them (a pending HTTP
// request, a found update, an image, a menu), handed to the page as a random 32-bit `rid`.
// There are three levels: one table per web view, one per window, one for the application.
//
//   const ResourceId rid = resources.webview(caller.webview_label)->add(std::move(body));
//   auto body = resources.webview(caller.webview_label)->get<ResponseBody>(rid);
//   if (!body) return resolver.reject(body.error());  // "The resource id 7 is invalid."
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vellico::bridge {

using ResourceId = std::uint32_t;

// A host object in a resource table. Tables hold it shared, so a command that got it from a
// table may keep using it after it was closed.
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the page closes the resource or its table is discarded: release what
  // should not wait for the last holder (abort a transfer, free a buffer).
  virtual void close() {}
};

// Where new ids come from: the operating system's cryptographic generator, or a fixed
// sequence in tests.
using RandomSource = std::function<std::uint32_t()>;

// A u32 from the operating system's cryptographic generator.
[[nodiscard]] std::uint32_t os_random_u32();

// "The resource id {} is invalid."
[[nodiscard]] std::string invalid_resource_message(ResourceId rid);

// One table behind its own lock.
class ResourceTable {
 public:
  explicit ResourceTable(RandomSource random = &os_random_u32) : random_(std::move(random)) {}
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable();

  // Stores `resource` under a random id not already in this table.
  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource `rid` if it is of type T; "The resource id {} is invalid." otherwise.
  template <class T>
  [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> get(ResourceId rid) const {
    if (auto typed = std::dynamic_pointer_cast<T>(find(rid))) return typed;
    return std::unexpected(invalid_resource_message(rid));
  }

  // Removes `rid` and closes it; false when the table does not hold it.
  bool close(ResourceId rid);

  // Removes and closes every resource.
  void clear();

  [[nodiscard]] std::size_t size() const;

 private:
  [[nodiscard]] std::shared_ptr<Resource> find(ResourceId rid) const;

  RandomSource random_;
  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

// The three levels. Window and web-view tables are made on first use and discarded with their
// window or web view; the application table lives as long as this object.
class Resources {
 public:
  explicit Resources(RandomSource random = &os_random_u32);

  [[nodiscard]] std::shared_ptr<ResourceTable> app() const { return app_; }
  [[nodiscard]] std::shared_ptr<ResourceTable> window(std::string_view label);
  [[nodiscard]] std::shared_ptr<ResourceTable> webview(std::string_view label);

  // `plugin:resources|close` from the web view `webview_label` of the window `window_label`:
  // the web view's table, then the window's, then the application's, one lock at a time.
  // "The resource id {} is invalid." when none holds `rid`.
  [[nodiscard]] std::expected<void, std::string> close(std::string_view window_label,
                                                       std::string_view webview_label,
                                                       ResourceId rid);

  // The window or web view is gone: its table is closed and forgotten.
  void discard_window(std::string_view label);
  void discard_webview(std::string_view label);

 private:
  using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;

  std::shared_ptr<ResourceTable> table_in(Tables& tables, std::string_view label);
  std::shared_ptr<ResourceTable> existing(const Tables& tables, std::string_view label) const;
  void discard(Tables& tables, std::string_view label);

  RandomSource random_;
  std::shared_ptr<ResourceTable> app_;
  // Guards the two maps only; a table's contents are behind the table's own lock, which is
  // never taken while this one is held.
  mutable std::mutex mutex_;
  Tables windows_;
  Tables webviews_;
};

}  // namespace vellico::bridge
