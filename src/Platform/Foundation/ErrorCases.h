/*
 * Lists error cases as macros that apply a given X to each name, so the user of a list decides
 * what a name becomes, such as an enumerator or a string. VANTOR_ERROR_ENUMS pairs each
 * enumeration's name with its list macro, passed unexpanded so that E can apply it with an X of
 * its own. No separators stand between the entries, so X has to supply any comma it needs. Names
 * repeat across lists, so the enumerations need separate scopes, and a code means something only
 * together with its enumeration.
 */
#pragma once
// The cases of every error enumeration, in order: a case's code is its position, so cases are only ever
// appended. Each list is an X-macro so the enumeration and its case names come from one place.

#define VANTOR_DATA_ERROR_CASES(X)                                                                               \
    X(bypass_op) X(generic_error) X(invalid_email) X(account_mail_already_exist) X(missing_sendas)               \
    X(missing_email) X(missing_token_data) X(missing_identifier) X(missing_data) X(missing_account_info)         \
    X(missing_transaction) X(missing_account) X(missing_aliases) X(missing_accounts) X(missing_labels)           \
    X(missing_folders) X(missing_folder) X(missing_folder_crud) X(missing_signature) X(missing_message)          \
    X(missing_messages) X(missing_thread) X(missing_threads) X(missing_thread_id) X(missing_zguid)               \
    X(missing_messageid) X(missing_attachment) X(missing_attachment_data) X(missing_attachments)                 \
    X(missing_attachmentid) X(missing_historyid) X(missing_labelid) X(missing_history_list) X(missing_history)   \
    X(missing_body_part) X(missing_color) X(missing_account_state) X(missing_folder_type) X(missing_date)        \
    X(missing_add_account_choice) X(missing_search_info) X(missing_search_index) X(cannot_create_address)        \
    X(cannot_save_attachment_to_disk) X(cannot_tweet) X(app_cycle_not_active) X(missing_filter_info)             \
    X(missing_refresh_info) X(missing_multiple_refresh_info) X(missing_add_account_view_controller)               \
    X(missing_operation) X(unsupported_configuration) X(server_registration) X(invalid_calendar)

// A list of one case still takes X, because E receives every list in the same form.
#define VANTOR_JS_ERROR_CASES(X) X(invalid_action)

// missing_account is the 17th case here and the 12th of the data errors, so a code can't be
// carried from one enumeration to the other by name.
#define VANTOR_ACTION_ERROR_CASES(X)                                                                            \
    X(cannot_execute_none) X(cannot_execute_unmapped) X(cannot_execute_group)                                   \
    X(cannot_execute_action_operation_mismatch) X(missing_action) X(missing_undo_action)                        \
    X(action_is_not_undoable) X(action_is_not_redoable) X(missing_run_action_info) X(missing_action_type)       \
    X(missing_sub_actions) X(missing_selected_folder) X(missing_current_folder) X(missing_threads)               \
    X(missing_messages) X(missing_threads_messages) X(missing_account) X(missing_messageid) X(missing_folderid)  \
    X(missing_threadid) X(missing_zguid)

// Backslashes join the list into one logical line: a // comment between the entries would swallow
// the cases after it, and a dropped backslash would end the macro early.
#define VANTOR_RENDER_ERROR_CASES(X) \
    X(missing_render_path) X(missing_render_url) X(missing_html_template) X(missing_thread) X(missing_messages) \
    X(page_load_timed_out) X(page_without_body)

// missing_operation is fourth here; the data errors have one too, in 51st place.
#define VANTOR_OPERATION_ERROR_CASES(X) X(invalid_input) X(invalid_parameter) X(not_implemented) X(missing_operation)

// Inserting a case before missing_draft, the tenth, would shift it and the six after it by one, so
// a code kept from before would name a different case.
#define VANTOR_DRAFT_ERROR_CASES(X)                                                                            \
    X(missing_selected_folder) X(missing_selected_folder_account) X(missing_draft_folder)                      \
    X(missing_sender_account) X(missing_sender_mail) X(missing_sender) X(missing_enabled_accounts)             \
    X(missing_composer_info) X(missing_composer_message) X(missing_draft) X(missing_draft_shadow)              \
    X(missing_gmail_draft) X(missing_recipient) X(missing_mime) X(cannot_create_draft) X(cannot_delete_recipient)

// missing_path is second here and second among the attachment errors: name and position both
// agree, so only the enumeration tells the two apart.
#define VANTOR_ICON_ERROR_CASES(X) \
    X(missing_mail) X(missing_path) X(missing_message) X(contacts_not_authorized) X(wrong_avatar_url)

#define VANTOR_PATH_ERROR_CASES(X)                                                                      \
    X(invalid_path) X(invalid_app_path) X(invalid_data_path) X(invalid_file_path) X(invalid_render_path) \
    X(already_exist)

// no_query and missing_query are separate cases, fourth and fifth, so handling one doesn't cover
// the other.
#define VANTOR_GMAIL_ERROR_CASES(X)                                                                           \
    X(invalid_url) X(user_canceled) X(create_ouath_config) X(no_query) X(missing_query)                       \
    X(invalid_calendar_id) X(invalid_calendar_event_uid) X(skip_execute_query) X(missing_oauth_state)         \
    X(missing_service) X(missing_batch_result) X(missing_calendar_event) X(missing_calendar_event_action)     \
    X(missing_watch_response) X(missing_response) X(history_404) X(repeated_page_token) X(too_many_pages)

#define VANTOR_IMAP_ERROR_CASES(X) X(missing_session) X(missing_idle_op) X(missing_finfo_op)

// invalid_mime_attachment, the fifth case, is a prefix of the sixth, so case names have to be
// compared whole.
#define VANTOR_ATTACHMENT_ERROR_CASES(X)                                                                  \
    X(not_downloaded) X(missing_path) X(parse_tnef) X(parse_mime_message) X(invalid_mime_attachment)      \
    X(invalid_mime_attachment_data) X(invalid_cal_event) X(no_cal_events)

// generic_error comes first here but second among the data errors, after bypass_op.
#define VANTOR_GENERIC_ERROR_CASES(X)                                                                       \
    X(generic_error) X(invalid_directory) X(missing_directory) X(invalid_image) X(missing_environment)       \
    X(missing_apn_token) X(missing_device_type)

// A new case goes after sign_in_expired, which leaves the five present codes unchanged.
#define VANTOR_LOGIN_ERROR_CASES(X) X(cancel) X(state_mismatch) X(missing_code) X(missing_configuration) X(sign_in_expired)

#define VANTOR_HTML_MANAGER_ERROR_CASES(X) X(invalid_resource)

// name, cases
#define VANTOR_ERROR_ENUMS(E)                                  \
    E(data_error, VANTOR_DATA_ERROR_CASES)                     \
    E(gmail_error, VANTOR_GMAIL_ERROR_CASES)                   \
    E(draft_error, VANTOR_DRAFT_ERROR_CASES)                   \
    E(action_error, VANTOR_ACTION_ERROR_CASES)                 \
    E(operation_error, VANTOR_OPERATION_ERROR_CASES)           \
    E(generic_error, VANTOR_GENERIC_ERROR_CASES)               \
    E(path_error, VANTOR_PATH_ERROR_CASES)                     \
    E(icon_error, VANTOR_ICON_ERROR_CASES)                     \
    E(imap_error, VANTOR_IMAP_ERROR_CASES)                     \
    E(login_error, VANTOR_LOGIN_ERROR_CASES)                   \
    E(attachment_error, VANTOR_ATTACHMENT_ERROR_CASES)         \
    E(render_error, VANTOR_RENDER_ERROR_CASES)                 \
    E(js_error, VANTOR_JS_ERROR_CASES)                         \
    E(html_manager_error, VANTOR_HTML_MANAGER_ERROR_CASES)
