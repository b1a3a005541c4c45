#pragma once
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Context.h"
#include "Model.h"
#include "Monitors.h"
#include "Schema.h"
#include "WriterThread.h"

namespace vantor::os {

// The object store over one SQLite file (WAL, foreign keys on). One writer thread runs the asynchronous
// transactions one at a time, so a find-then-create inside a body is never raced; the main thread reads
// through its own connection. After each commit the main context forgets what changed and every monitor
// gets the change on the main thread.
class ObjectStore : public std::enable_shared_from_this<ObjectStore> {
public:
    struct Options {
        std::filesystem::path file;
        std::shared_ptr<const Model> model;  // finalized
        std::vector<Migration> migrations;
    };

    // Opens (creating or migrating) the file. Throws StoreError.
    static std::shared_ptr<ObjectStore> open(const Options& options);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    // The store every data operation uses, set once it has opened.
    static std::shared_ptr<ObjectStore> default_store();
    static void set_default_store(std::shared_ptr<ObjectStore> store);

    const Model& model() const { return *model_; }
    const std::filesystem::path& file() const { return file_; }
    bool is_writer_thread() const { return writer_.is_current(); }
    // The number of the last commit; a read that starts afterwards sees it and every commit before it.
    std::uint64_t committed_sequence() const { return committed_.load(); }

    // Runs the body in a transaction on the writer thread. done receives nothing after the commit, or what
    // the body threw or the commit failed with; it runs on the writer thread after the main thread has been
    // handed the changes.
    void perform_async(std::function<void(Transaction&)> body, std::function<void(std::exception_ptr)> done);

    // The same with the body's value handed to success.
    template <class R>
    void perform(std::function<R(Transaction&)> body, std::function<void(R)> success,
                 std::function<void(std::exception_ptr)> failure) {
        auto value = std::make_shared<std::optional<R>>();
        perform_async([body = std::move(body), value](Transaction& t) { value->emplace(body(t)); },
                      [value, success = std::move(success), failure = std::move(failure)](std::exception_ptr error) {
                          if (error) {
                              if (failure) failure(error);
                          } else if (success) {
                              success(std::move(**value));
                          }
                      });
    }

    // Runs a transaction and waits for it; rethrows its failure. Not from the writer thread.
    template <class F>
    auto perform_and_wait(F&& body) -> std::invoke_result_t<F, Transaction&> {
        using R = std::invoke_result_t<F, Transaction&>;
        refuse_wait_on_writer();  // before anything is queued: the body refers to this frame
        auto promise = std::make_shared<std::promise<void>>();
        auto future = promise->get_future();
        if constexpr (std::is_void_v<R>) {
            perform_async([&body](Transaction& t) { body(t); },
                          [promise](std::exception_ptr e) { e ? promise->set_exception(e) : promise->set_value(); });
            future.wait();
            future.get();
        } else {
            std::optional<R> value;
            perform_async([&body, &value](Transaction& t) { value.emplace(body(t)); },
                          [promise](std::exception_ptr e) { e ? promise->set_exception(e) : promise->set_value(); });
            future.wait();
            future.get();
            return std::move(*value);
        }
    }

    // The read-only context of the main thread.
    Context& main_context();

    template <class T>
    std::shared_ptr<ListMonitor<T>> monitor_list(FetchRequest request) {
        if (request.entity.empty()) request.entity = T::entity_name;
        auto monitor = std::make_shared<ListMonitor<T>>(shared_from_this(), std::move(request));
        monitor->start();
        add_monitor(monitor);
        return monitor;
    }
    template <class T>
    std::shared_ptr<ObjectMonitor<T>> monitor_object(const ObjectID& id) {
        auto monitor = std::make_shared<ObjectMonitor<T>>(shared_from_this(), id);
        add_monitor(monitor);
        return monitor;
    }

    // Finishes queued transactions, then closes the connections. Later transactions fail with closed.
    void close();

private:
    ObjectStore(const Options& options);
    void add_monitor(const std::shared_ptr<MonitorBase>& monitor);
    void deliver(const ChangeSet& changes);
    void refuse_wait_on_writer() const;

    std::shared_ptr<const Model> model_;
    std::filesystem::path file_;
    std::unique_ptr<Connection> writer_connection_;
    std::unique_ptr<Connection> reader_connection_;
    std::shared_ptr<Context> main_context_;
    std::mutex monitors_mutex_;
    std::vector<std::weak_ptr<MonitorBase>> monitors_;
    WriterThread writer_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> committed_{0};
};

}  // namespace vantor::os
