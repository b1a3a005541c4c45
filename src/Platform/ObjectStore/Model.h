#pragma once
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantor::os {

class ManagedObject;
class EntityDescription;
struct TableDescription;
struct JoinTable;

enum class AttributeType { int16, int32, int64, boolean, decimal, real, date, string, binary };
enum class Cardinality { to_one, to_many };
enum class DeleteRule { nullify, cascade, deny, no_action };

// Where a relationship's links live: a column in this entity's table, the inverse's column in the target's
// table, or a join table.
enum class LinkStorage { column_here, column_there, join_table };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::string;
    bool indexed = false;
    const EntityDescription* entity = nullptr;
    int slot = -1;  // column position in the entity's table (after the id and kind columns)
};

struct RelationshipDescription {
    std::string name;
    std::string target_name;
    Cardinality cardinality = Cardinality::to_one;
    std::string inverse_name;  // empty: no inverse
    DeleteRule rule = DeleteRule::nullify;
    bool holds_column = false;  // for one-to-one pairs: this side keeps the column

    // Resolved by Model::finalize.
    const EntityDescription* entity = nullptr;
    const EntityDescription* target = nullptr;
    const RelationshipDescription* inverse = nullptr;
    LinkStorage storage = LinkStorage::column_here;
    int slot = -1;                    // column_here: own slot; column_there: the inverse's slot in the target table
    std::string column;               // name of that column
    const JoinTable* join = nullptr;  // join_table
    bool join_source = true;          // this side is the join table's source column

    bool to_many() const { return cardinality == Cardinality::to_many; }
};

struct TableDescription {
    struct Column {
        std::string name;
        AttributeType type = AttributeType::int64;
        bool is_link = false;                       // a relationship column holding a row id
        const TableDescription* link_table = nullptr;
        bool indexed = false;
    };
    std::string name;
    const EntityDescription* root = nullptr;
    std::vector<Column> columns;                       // position == slot
    std::vector<const EntityDescription*> entities;    // concrete entities stored here
    std::vector<std::vector<int>> composite_indexes;   // slots
};

struct JoinTable {
    std::string name;
    const TableDescription* source = nullptr;
    const TableDescription* target = nullptr;
};

// Lookups by string_view without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    const std::string& name() const { return name_; }
    bool is_abstract() const { return abstract_; }
    const EntityDescription* parent() const { return parent_; }
    const std::vector<const EntityDescription*>& children() const { return children_; }
    const TableDescription& table() const { return *table_; }
    bool has_table() const { return table_ != nullptr; }

    // Own and inherited, by name; nullptr when the entity has none.
    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;
    const std::vector<const AttributeDescription*>& all_attributes() const { return all_attributes_; }
    const std::vector<const RelationshipDescription*>& all_relationships() const { return all_relationships_; }

    // The entity and its sub-entities that can have rows (the kinds a fetch of this entity selects).
    const std::vector<std::string>& concrete_kinds() const { return kinds_; }
    bool is_kind_of(const EntityDescription& other) const;
    // Slot of an own or inherited attribute or link column; throws StoreError unknown_key.
    int slot_of(std::string_view name) const;

    std::shared_ptr<ManagedObject> make_object() const;
    // Unique in the process, never reused: lets callers remember answers per entity.
    std::uint64_t serial() const { return serial_; }

    // Builder interface used while the model is declared.
    EntityDescription& attribute(std::string name, AttributeType type, bool indexed = false);
    EntityDescription& to_one(std::string name, std::string target, std::string inverse,
                              DeleteRule rule = DeleteRule::nullify, bool holds_column = false);
    EntityDescription& to_many(std::string name, std::string target, std::string inverse,
                               DeleteRule rule = DeleteRule::nullify);
    // An index over several attributes or to-one relationships, in this order.
    EntityDescription& index(std::initializer_list<std::string> names);
    template <class T>
    EntityDescription& factory() {
        factory_ = [] { return std::static_pointer_cast<ManagedObject>(std::make_shared<T>()); };
        return *this;
    }

private:
    friend class Model;
    std::string name_;
    std::string parent_name_;
    bool abstract_ = false;
    Factory factory_;
    std::deque<AttributeDescription> attributes_;
    std::deque<RelationshipDescription> relationships_;
    std::vector<std::vector<std::string>> indexes_;

    const EntityDescription* parent_ = nullptr;
    std::vector<const EntityDescription*> children_;
    TableDescription* table_ = nullptr;
    std::vector<const AttributeDescription*> all_attributes_;
    std::vector<const RelationshipDescription*> all_relationships_;
    NameMap<const AttributeDescription*> attribute_index_;
    NameMap<const RelationshipDescription*> relationship_index_;
    std::vector<std::string> kinds_;
    std::uint64_t serial_ = next_serial();
    static std::uint64_t next_serial();
};

// The entities of one store, their inheritance and links, and the tables they map to. Declared once, then
// finalized; after finalize it is read-only and shared by every connection.
class Model {
public:
    explicit Model(int version) : version_(version) {}
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    int version() const { return version_; }

    EntityDescription& entity(std::string name, std::string parent = {}, bool abstract = false);
    // An entity declared earlier, to add to it before finalize; throws StoreError unknown_key.
    EntityDescription& declared(std::string_view name);
    // Resolves parents, inverses, storage and slots; throws StoreError invalid_model on contradictions.
    void finalize();
    bool is_finalized() const { return finalized_; }

    const EntityDescription* find(std::string_view name) const;
    const EntityDescription& named(std::string_view name) const;  // throws StoreError unknown_key
    const std::deque<TableDescription>& tables() const { return tables_; }
    const std::deque<JoinTable>& join_tables() const { return joins_; }
    const std::deque<EntityDescription>& entities() const { return entities_; }

private:
    int version_;
    bool finalized_ = false;
    std::deque<EntityDescription> entities_;
    NameMap<EntityDescription*> by_name_;
    std::deque<TableDescription> tables_;
    std::deque<JoinTable> joins_;

    void resolve_links();
    void build_tables();
};

// The fixed column names every table has besides the model's columns.
inline constexpr const char* id_column = "Z_ID";
inline constexpr const char* kind_column = "Z_KIND";

// An identifier as it goes into SQL: only ever a name from the model, always quoted.
std::string sql_name(std::string_view identifier);

}  // namespace vantor::os
