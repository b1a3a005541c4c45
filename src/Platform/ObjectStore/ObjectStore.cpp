/*
 * Runs a database file through two connections, one that writes on the writer thread and one that
 * the main thread reads through. A transaction body works in a context of its own; once its
 * changes are saved and committed they get a sequence number and are queued to the main thread.
 * There the main context is refreshed first and the monitors are told second, so a monitor that
 * reads through that context does not meet stale records. Closing reverses the setup: the thread
 * stops, then the connections go.
 */
#include "ObjectStore.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Services.h"

namespace vantor::os {

namespace {
// The store the application opened, empty until then.
struct DefaultStore : InstalledObject<ObjectStore> {
    static constexpr std::string_view group_name = "store";
};
}  // namespace

std::shared_ptr<ObjectStore> ObjectStore::default_store() {
    return Services::current().hooks<DefaultStore>().object.load();
}

void ObjectStore::set_default_store(std::shared_ptr<ObjectStore> store) {
    // The previous store goes once the slot has let it go.
    auto previous = Services::current().hooks<DefaultStore>().object.exchange(std::move(store));
}

std::shared_ptr<ObjectStore> ObjectStore::open(const Options& options) {
    if (!options.model || !options.model->is_finalized())
        throw StoreError(StoreError::invalid_model, "the store needs a finalized model");
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // with new.
    return std::shared_ptr<ObjectStore>(new ObjectStore(options));
}

ObjectStore::ObjectStore(const Options& options) : model_(options.model), file_(options.file) {
    writer_connection_ = std::make_unique<Connection>(file_, Connection::Mode::read_write);
    // The schema is created or migrated before the second connection opens, because a read-only
    // connection could do neither.
    prepare_schema(*writer_connection_, *model_, options.migrations);
    reader_connection_ = std::make_unique<Connection>(file_, Connection::Mode::read_only);
    main_context_ = std::make_shared<Context>(*reader_connection_, *model_, Context::Kind::main);
}

ObjectStore::~ObjectStore() { close(); }

void ObjectStore::close() {
    // Queued jobs use the writer connection, so the thread has to stop before that connection is
    // released. The main context likewise is invalidated before the reader connection it was built
    // on.
    writer_.stop();
    if (main_context_) main_context_->invalidate();
    writer_connection_.reset();
    reader_connection_.reset();
    closed_ = true;
}

void ObjectStore::perform_async(std::function<void(Transaction&)> body, std::function<void(std::exception_ptr)> done) {
    auto job = [this, body = std::move(body), done]() {
        std::exception_ptr failure;
        ChangeSet changes;
        std::vector<std::function<void()>> after;
        auto context = std::make_shared<Context>(*writer_connection_, *model_, Context::Kind::transaction);
        try {
            // Scoped to the try block: if the body, the save or the commit throws, this object is
            // already destroyed when the catch block runs the rollback work.
            SqlTransaction transaction(*writer_connection_);
            body(*context);
            changes = context->save();
            transaction.commit();
            // Counted after the commit has succeeded, so a failed transaction uses up no number:
            // after 7, a failure and then a success, the success is 8.
            changes.sequence = ++committed_;
            after = context->take_after_commit();
        } catch (...) {
            failure = std::current_exception();
            context->run_after_rollback();
        }
        context->invalidate();
        // Gone before anyone hears that the transaction ended: a record kept past it finds no context.
        context.reset();
        if (!failure) {
            for (auto& work : after) {
                try {
                    work();
                } catch (const std::exception& e) {
                    log_error(std::string("store after-commit work failed: ") + e.what());
                }
            }
            if (!changes.empty()) {
                // The queued delivery does not keep the store alive; if the store is gone by then,
                // the changes are dropped.
                std::weak_ptr<ObjectStore> weak = weak_from_this();
                main_queue::async([weak, changes = std::move(changes)] {
                    if (auto store = weak.lock()) store->deliver(changes);
                });
            }
        }
        if (done) done(failure);
    };
    // The job holds a copy of done, so done is still usable here when the job is refused. It then
    // runs on the caller's thread, and a caller blocked in perform_and_wait gets its answer.
    if (closed_ || !writer_.post(job)) {
        if (done) done(std::make_exception_ptr(StoreError(StoreError::closed, "the store is closed")));
    }
}

void ObjectStore::refuse_wait_on_writer() const {
    // The one thread that could run the awaited transaction would be the one waiting for it.
    if (writer_.is_current()) throw StoreError(StoreError::closed, "a transaction cannot wait for another on the writer thread");
}

Context& ObjectStore::main_context() {
    main_context_->require_usable();
    return *main_context_;
}

void ObjectStore::add_monitor(const std::shared_ptr<MonitorBase>& monitor) {
    std::lock_guard lock(monitors_mutex_);
    // Held weakly, so dropping the last outside reference ends the monitoring; the expired entry
    // is erased at the next delivery.
    monitors_.push_back(monitor);
}

void ObjectStore::deliver(const ChangeSet& changes) {
    if (closed_) return;
    main_context_->refresh_after(changes);
    // Strong references are collected under the lock and called after it is released. A monitor
    // can then register another from on_commit without locking the mutex twice, and none is
    // destroyed during its own call.
    std::vector<std::shared_ptr<MonitorBase>> live;
    {
        std::lock_guard lock(monitors_mutex_);
        std::erase_if(monitors_, [](auto& weak) { return weak.expired(); });
        for (auto& weak : monitors_) {
            if (auto m = weak.lock()) live.push_back(std::move(m));
        }
    }
    for (auto& monitor : live) {
        try {
            monitor->on_commit(changes);
        } catch (const std::exception& e) {
            log_error(std::string("store monitor failed: ") + e.what());
        }
    }
}

}  // namespace vantor::os
