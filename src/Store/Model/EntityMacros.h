#pragma once
// Each entity lists its attributes and relationships once, as X-macro tables; these macros turn a table into
// accessors and typed query keys (in the class: k_name), accessor definitions (in the .cpp) and the model's
// description (VantorModel.cpp), so names, types and links cannot drift apart.
//
//   attribute row:     X(name, type[, Enum])                 type: int16 int32 int64 boolean decimal date string binary;
//                      Enum: the enumeration an integer attribute holds (adds name_case() and set_name(Enum))
//   relationship row:  X(name, Target, kind, inverse, rule)  kind: to_one, to_one_holding (keeps the column of a
//                      one-to-one pair), to_many; inverse: a name or none; rule: nullify, cascade, deny
#include "Platform/ObjectStore/Accessors.h"

#define CVT_ACCESSORS_ATTRIBUTE(name, type, ...)                        \
    VANTOR_ATTRIBUTE(name, type)                                         \
    __VA_OPT__(VANTOR_ENUM_ATTRIBUTE(name, type, __VA_ARGS__))           \
    VANTOR_ATTRIBUTE_KEY(name, type __VA_OPT__(, __VA_ARGS__))
#define CVT_ACCESSORS_RELATIONSHIP(name, Target, kind, inverse, rule) CVT_ACCESSORS_##kind(name, Target)
#define CVT_ACCESSORS_to_one(name, Target) VANTOR_TO_ONE(name, Target) VANTOR_TO_ONE_KEY(name, Target)
#define CVT_ACCESSORS_to_one_holding(name, Target) VANTOR_TO_ONE(name, Target) VANTOR_TO_ONE_KEY(name, Target)
#define CVT_ACCESSORS_to_many(name, Target) VANTOR_TO_MANY(name, Target) VANTOR_TO_MANY_KEY(name, Target)

#define CVT_DEFINE_to_one(Class, name, Target) VANTOR_TO_ONE_DEF(Class, name, Target)
#define CVT_DEFINE_to_one_holding(Class, name, Target) VANTOR_TO_ONE_DEF(Class, name, Target)
#define CVT_DEFINE_to_many(Class, name, Target) VANTOR_TO_MANY_DEF(Class, name, Target)

// In a .cpp: #define CVT_CLASS CVTFolder, then CVT_FOLDER_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP).
#define CVT_DEFINE_RELATIONSHIP(name, Target, kind, inverse, rule) CVT_DEFINE_RELATIONSHIP_(CVT_CLASS, name, Target, kind)
#define CVT_DEFINE_RELATIONSHIP_(Class, name, Target, kind) CVT_DEFINE_RELATIONSHIP__(Class, name, Target, kind)
#define CVT_DEFINE_RELATIONSHIP__(Class, name, Target, kind) CVT_DEFINE_##kind(Class, name, Target)

#define CVT_DESCRIBE_ATTRIBUTE(name, type, ...) .attribute(#name, ::vantor::os::AttributeType::type)
#define CVT_DESCRIBE_RELATIONSHIP(name, Target, kind, inverse, rule) CVT_DESCRIBE_##kind(name, Target, inverse, rule)
#define CVT_DESCRIBE_to_one(name, Target, inverse, rule) \
    .to_one(#name, #Target, ::vantor::cvt_inverse_name(#inverse), ::vantor::os::DeleteRule::rule)
#define CVT_DESCRIBE_to_one_holding(name, Target, inverse, rule) \
    .to_one(#name, #Target, ::vantor::cvt_inverse_name(#inverse), ::vantor::os::DeleteRule::rule, true)
#define CVT_DESCRIBE_to_many(name, Target, inverse, rule) \
    .to_many(#name, #Target, ::vantor::cvt_inverse_name(#inverse), ::vantor::os::DeleteRule::rule)

namespace vantor {
inline std::string cvt_inverse_name(const char* name) { return std::string(name) == "none" ? std::string() : name; }
}  // namespace vantor
