/*
 * Builds the description of every stored entity and supplies the steps that bring older store
 * files up to it. The entity tables of the model headers expand into calls on one os::Model,
 * indexes are added by name, and the finished model is kept for the life of the process. The
 * migrations work on raw SQL instead, because they meet tables in the shape an earlier version
 * left them.
 */
#include "VantorModel.h"

#include <set>

#include "CVTAccount.h"
#include "CVTAlias.h"
#include "CVTFolder.h"
#include "CVTThread.h"
#include "CVTThreadSort.h"
#include "CVTMessage.h"
#include "CVTTempMessage.h"
#include "CVTLocalMessage.h"
#include "CVTMessageId.h"
#include "CVTAddress.h"
#include "CVTAttachment.h"
#include "CVTTempAttachment.h"
#include "CVTLocalAttachment.h"
#include "CVTSignatureAttachment.h"
#include "CVTSignature.h"
#include "CVTAction.h"
#include "CVTContact.h"
#include "CVTIcon.h"
#include "CVTApnToken.h"
#include "CVTSavedSearch.h"
#include "CVTSearchSuggestion.h"
#include "CVTOperationInfo.h"

namespace vantor {

namespace {
// Declares the entities first, then the indexes, then finalizes. Parents stand before their
// children throughout, and the names of entities, parents and indexed columns are plain strings
// that the compiler does not check.
std::shared_ptr<const os::Model> build_model() {
    auto model = std::make_shared<os::Model>(vantor_model_version);
    // The abstract root: its attributes come first in every table. The zguid is indexed only where records
    // are looked up by it (below); elsewhere its index would only cost every insert.
    model->entity("CVTBase", "", true)
        .attribute("createDate", os::AttributeType::date)
        .attribute("updateDate", os::AttributeType::date)
        .attribute("zguid", os::AttributeType::string);
    // Each table expands to a chain of calls on the entity, which is why no semicolon stands
    // before the last line. For example, the row X(search, string) of CVTSavedSearch becomes
    // .attribute("search", AttributeType::string), and an empty table adds nothing to the chain.
    model->entity("CVTAccount", "CVTBase")
        .factory<CVTAccount>()
        CVT_ACCOUNT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ACCOUNT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTAlias", "CVTAccount")
        .factory<CVTAlias>()
        CVT_ALIAS_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ALIAS_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTFolder", "CVTBase")
        .factory<CVTFolder>()
        CVT_FOLDER_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_FOLDER_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTThread", "CVTBase")
        .factory<CVTThread>()
        CVT_THREAD_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_THREAD_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    // A link row passes its names on as text: the message row becomes .to_one("message",
    // "CVTMessage", "sort_message_threads", nullify). Targets may thus be declared further down,
    // as CVTMessage is here.
    model->entity("CVTThreadSort", "CVTBase")
        .factory<CVTThreadSort>()
        CVT_THREAD_SORT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_THREAD_SORT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTMessage", "CVTBase")
        .factory<CVTMessage>()
        CVT_MESSAGE_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_MESSAGE_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    // Both tables are empty, so this entity differs from CVTMessage only in its name and factory.
    model->entity("CVTTempMessage", "CVTMessage")
        .factory<CVTTempMessage>()
        CVT_TEMP_MESSAGE_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_TEMP_MESSAGE_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTLocalMessage", "CVTMessage")
        .factory<CVTLocalMessage>()
        CVT_LOCAL_MESSAGE_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_LOCAL_MESSAGE_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTMessageId", "CVTBase")
        .factory<CVTMessageId>()
        CVT_MESSAGE_ID_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_MESSAGE_ID_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTAddress", "CVTBase")
        .factory<CVTAddress>()
        CVT_ADDRESS_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ADDRESS_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTAttachment", "CVTBase")
        .factory<CVTAttachment>()
        CVT_ATTACHMENT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ATTACHMENT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTTempAttachment", "CVTAttachment")
        .factory<CVTTempAttachment>()
        CVT_TEMP_ATTACHMENT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_TEMP_ATTACHMENT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTLocalAttachment", "CVTAttachment")
        .factory<CVTLocalAttachment>()
        CVT_LOCAL_ATTACHMENT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_LOCAL_ATTACHMENT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    // The deepest chain of the model: the attributes come from CVTLocalAttachment, CVTAttachment
    // and CVTBase, and only the signature link is added here.
    model->entity("CVTSignatureAttachment", "CVTLocalAttachment")
        .factory<CVTSignatureAttachment>()
        CVT_SIGNATURE_ATTACHMENT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_SIGNATURE_ATTACHMENT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTSignature", "CVTBase")
        .factory<CVTSignature>()
        CVT_SIGNATURE_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_SIGNATURE_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTAction", "CVTBase")
        .factory<CVTAction>()
        CVT_ACTION_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ACTION_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTContact", "CVTBase")
        .factory<CVTContact>()
        CVT_CONTACT_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_CONTACT_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTIcon", "CVTBase")
        .factory<CVTIcon>()
        CVT_ICON_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_ICON_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTApnToken", "CVTBase")
        .factory<CVTApnToken>()
        CVT_APN_TOKEN_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_APN_TOKEN_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    model->entity("CVTSavedSearch", "CVTBase")
        .factory<CVTSavedSearch>()
        CVT_SAVED_SEARCH_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_SAVED_SEARCH_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    // The message link is a to_one_holding row, which passes a further true to to_one to mark the
    // side that keeps the column.
    model->entity("CVTSearchSuggestion", "CVTBase")
        .factory<CVTSearchSuggestion>()
        CVT_SEARCH_SUGGESTION_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_SEARCH_SUGGESTION_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);
    // With both tables empty, the entity has just the three attributes of CVTBase.
    model->entity("CVTOperationInfo", "CVTBase")
        .factory<CVTOperationInfo>()
        CVT_OPERATION_INFO_ATTRIBUTES(CVT_DESCRIBE_ATTRIBUTE)
        CVT_OPERATION_INFO_RELATIONSHIPS(CVT_DESCRIBE_RELATIONSHIP);

    // What lists and look-ups filter and sort by. By zguid: a notification's message, and the owners of the
    // folders on disk (accounts, messages, signatures, attachments).
    model->declared("CVTAccount").index({"mail"}).index({"accountType", "order"}).index({"zguid"});
    // The first index serves CVTFolderQueryUtility, which filters by account and sorts by
    // folderType first.
    model->declared("CVTFolder").index({"account", "folderType"}).index({"gmailLabelId"});
    // Four separate indexes. The first one helps only look-ups that give the account, since a
    // composite index is searched from its leading column.
    model->declared("CVTThread").index({"account", "gmailThreadId"}).index({"threadId"}).index({"date"}).index({"search_index"});
    // With the folder fixed, the index already holds its rows in date order, so a folder's list
    // needs no separate sort.
    model->declared("CVTThreadSort").index({"folder", "date"});
    model->declared("CVTMessage")
        .index({"account", "gmailMessageId"})
        .index({"gmailId"})
        .index({"threadId"})
        .index({"date"})
        .index({"zguid"});
    model->declared("CVTMessageId").index({"messageId"});
    model->declared("CVTAddress").index({"uniqueAddressId"}).index({"mail"});
    model->declared("CVTAttachment").index({"zguid"});
    model->declared("CVTSignature").index({"zguid"});
    // updateDate is inherited from CVTBase; an index may mix inherited columns with the entity's
    // own.
    model->declared("CVTAction").index({"action_has_parent", "updateDate"});
    // Suggestions read the contacts best ranked first and match their folded texts: the rank index carries
    // them, so a search walks the index alone and stops at its limit.
    model->declared("CVTContact")
        .index({"uniqueContactId"})
        .index({"rank", "foldedMail", "foldedFullName"})
        .index({"mail"});
    model->declared("CVTIcon").index({"mail"});
    // Covers both conditions of CVTApnTokenQueryUtility::fetch_token.
    model->declared("CVTApnToken").index({"token", "environment"});
    // Comes last, once every entity, link and index has been declared.
    model->finalize();
    return model;
}
}  // namespace

const std::shared_ptr<const os::Model>& vantor_model() {
    // A function-local static is initialized once even when several threads arrive together; later
    // calls return the same model.
    static const std::shared_ptr<const os::Model> model = build_model();
    return model;
}

// Each entry pairs a schema version with the step that leads to it. There is none for version 2,
// which only brought new columns.
std::vector<os::Migration> vantor_migrations() {
    return {{3, [](os::Connection& connection) {
                 // Contacts stored before the folded columns existed get them filled once.
                 std::set<std::string> present;
                 auto columns = connection.prepare("SELECT name FROM pragma_table_info('CVTContact')");
                 while (columns.step()) present.insert(columns.column_text(0));
                 // Without the table there is nothing to fill, and the ALTER TABLE below would
                 // fail. Otherwise only missing columns are added, as SQLite rejects a duplicate:
                 // a table that has foldedMail but not foldedFullName gets one ALTER.
                 if (present.empty()) return;
                 for (const char* column : {"foldedMail", "foldedFullName"})
                     if (!present.contains(column))
                         connection.execute(std::string("ALTER TABLE \"CVTContact\" ADD COLUMN \"") + column + "\" TEXT");
                 // Runs after the columns are sure to exist and rewrites every contact.
                 // vantor_fold is not an SQLite built-in, so the connection must have it
                 // registered before this step.
                 connection.execute(
                     "UPDATE \"CVTContact\" SET \"foldedMail\" = vantor_fold(\"mail\"), "
                     "\"foldedFullName\" = vantor_fold(\"fullName\")");
             }},
            {4, [](os::Connection& connection) {
                 // No stored account had turned its signature on: nothing could.
                 bool stored = connection.prepare("SELECT 1 FROM pragma_table_info('CVTAccount') WHERE name = 'useSignature'").step();
                 // step() is true only if the column was found, so a store without the table or
                 // the column is left alone instead of failing on the UPDATE.
                 if (stored) connection.execute("UPDATE \"CVTAccount\" SET \"useSignature\" = 1");
             }}};
}

}  // namespace vantor
