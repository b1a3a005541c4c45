/*
 * Supplies the entity model shared by the store tests, the link accessors of its classes, and
 * hooks that count calls. The tests build the model through make_test_model, and read the counters
 * through hooks().
 */
#include "TestModel.h"

#include "Platform/ObjectStore/Context.h"

namespace vantor::os::test {

// One set of counters serves the whole process and is never reset here, so a test must compare
// values from before and after its own work.
HookCounts& hooks() {
    static HookCounts counts;
    return counts;
}

void Base::awake_from_insert() { ++hooks().inserts; }
void Base::will_save() { ++hooks().saves; }
void Base::prepare_for_deletion() { ++hooks().deletions; }

VANTOR_TO_MANY_DEF(Owner, pets, Pet)
VANTOR_TO_MANY_DEF(Owner, tags, Tag)
VANTOR_TO_ONE_DEF(Owner, badge, Badge)
VANTOR_TO_MANY_DEF(Owner, guards, Guard)
VANTOR_TO_ONE_DEF(Pet, owner, Owner)
VANTOR_TO_MANY_DEF(Tag, owners, Owner)
VANTOR_TO_ONE_DEF(Badge, holder, Owner)
VANTOR_TO_ONE_DEF(Guard, owner, Owner)

std::shared_ptr<Model> make_test_model(int version) {
    auto model = std::make_shared<Model>(version);
    model->entity("Base", "", true).attribute("name", AttributeType::string, true).attribute("stamp", AttributeType::date);
    model->entity("Owner", "Base")
        .factory<Owner>()
        .attribute("score", AttributeType::int32)
        .attribute("big", AttributeType::decimal, true)
        .attribute("avatar", AttributeType::binary)
        .to_many("pets", "Pet", "owner", DeleteRule::cascade)
        .to_many("tags", "Tag", "owners")
        .to_one("badge", "Badge", "holder")
        .to_many("guards", "Guard", "owner", DeleteRule::deny);
    // A child of Owner, whose records carry the identity entity "Owner" and are also found as
    // owners.
    model->entity("VipOwner", "Owner").factory<VipOwner>().attribute("level", AttributeType::int16);
    // The reference is kept so that version 2 can add its attribute to the same entity before the
    // model is finalized.
    auto& pet = model->entity("Pet", "Base").factory<Pet>().attribute("born", AttributeType::date).to_one("owner", "Owner", "pets");
    if (version >= 2) pet.attribute("nickname", AttributeType::string);
    model->entity("Tag", "Base").factory<Tag>().to_many("owners", "Owner", "tags");
    model->entity("Badge", "Base")
        .factory<Badge>()
        .to_one("holder", "Owner", "badge", DeleteRule::nullify, true)
        .index({"holder"});
    model->entity("Guard", "Base").factory<Guard>().to_one("owner", "Owner", "guards").index({"owner", "name"});
    // Comes last because links name entities declared further down, as Owner does with Pet, Tag,
    // Badge and Guard.
    model->finalize();
    return model;
}

}  // namespace vantor::os::test
