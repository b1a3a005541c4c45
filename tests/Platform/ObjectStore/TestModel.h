#pragma once
// A small entity model that exercises every feature of the store: an abstract root, a table hierarchy,
// to-one, to-many, many-to-many and one-to-one links, and each delete rule.
#include <atomic>
#include <memory>

#include "Platform/ObjectStore/Accessors.h"
#include "Platform/ObjectStore/Model.h"

namespace vantor::os::test {

class Pet;
class Tag;
class Badge;
class Guard;

struct HookCounts {
    std::atomic<int> inserts{0};
    std::atomic<int> saves{0};
    std::atomic<int> deletions{0};
};
HookCounts& hooks();

class Base : public ManagedObject {
public:
    VANTOR_ATTRIBUTE(name, string)
    VANTOR_ATTRIBUTE(stamp, date)
    void awake_from_insert() override;
    void will_save() override;
    void prepare_for_deletion() override;
};

class Owner : public Base {
public:
    VANTOR_ENTITY(Owner)
    VANTOR_ATTRIBUTE(score, int32)
    VANTOR_ATTRIBUTE(big, decimal)
    VANTOR_ATTRIBUTE(avatar, binary)
    VANTOR_TO_MANY(pets, Pet)
    VANTOR_TO_MANY(tags, Tag)
    VANTOR_TO_ONE(badge, Badge)
    VANTOR_TO_MANY(guards, Guard)
};

class VipOwner : public Owner {
public:
    VANTOR_ENTITY(VipOwner)
    VANTOR_ATTRIBUTE(level, int16)
};

class Pet : public Base {
public:
    VANTOR_ENTITY(Pet)
    VANTOR_ATTRIBUTE(born, date)
    VANTOR_TO_ONE(owner, Owner)
};

class Tag : public Base {
public:
    VANTOR_ENTITY(Tag)
    VANTOR_TO_MANY(owners, Owner)
};

class Badge : public Base {
public:
    VANTOR_ENTITY(Badge)
    VANTOR_TO_ONE(holder, Owner)
};

class Guard : public Base {
public:
    VANTOR_ENTITY(Guard)
    VANTOR_TO_ONE(owner, Owner)
};

// A finalized model; version 1 is the base, version 2 adds Pet.nickname.
std::shared_ptr<Model> make_test_model(int version = 1);

}  // namespace vantor::os::test

#include <filesystem>

#include "Platform/ObjectStore/ObjectStore.h"
#include "TempHome.h"

namespace vantor::os::test {

// A store over a fresh file in a temporary folder.
struct StoreFixture {
    vantor::test::TempDir dir;
    std::shared_ptr<Model> model = make_test_model();
    std::shared_ptr<ObjectStore> store;

    StoreFixture() { store = ObjectStore::open({file(), model, {}}); }
    ~StoreFixture() {
        if (store) store->close();
    }
    std::filesystem::path file() const { return dir.path() / "Test.sqlite"; }

    // Creates an owner with the given name and score, returns its identity.
    ObjectID add_owner(const std::string& name, int score = 0) {
        return store->perform_and_wait([&](Transaction& t) {
            auto o = t.create<Owner>();
            o->set_name(name);
            o->set_score(score);
            return o->object_id();
        });
    }
};

}  // namespace vantor::os::test
