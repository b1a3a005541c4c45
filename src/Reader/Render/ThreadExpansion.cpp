/*
 * Renders the messages between a thread's first and its last two in groups, each wrapped in the
 * table-expand template for one later injection.
 */
#include "ThreadExpansion.h"

#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/TemplateFill.h"

namespace vantor {

std::vector<std::string> expand_chunks(const std::vector<std::shared_ptr<CVTMessage>>& messages,
                                       const std::filesystem::path& page_folder, int load_remote_images) {
    std::vector<std::string> chunks;
    // The early return also keeps size() - 2, an unsigned subtraction, from wrapping for an empty
    // thread or a single message.
    if (messages.size() <= 3) return chunks;
    auto expand = CVTHtmlManager::shared().template_html(html_template_kind::table_expand);
    // Past the last hidden message: with 25 messages it is 23, so the chunks cover [1, 11), [11,
    // 21) and [21, 23).
    std::size_t end = messages.size() - 2;
    for (std::size_t start = 1; start < end; start += k_expand_chunk_size) {
        auto chunk_end = std::min(start + k_expand_chunk_size, end);
        // A chunk's bodies at a time, so a long thread never holds every parsed body at once.
        auto chunk = std::span(messages).subspan(start, chunk_end - start);
        PreparedBodies bodies(chunk, load_remote_images == 1, false);
        std::string blocks;
        for (std::size_t i = start; i < chunk_end; ++i)
            blocks += CVTHtmlRenderUtility::message_html(*messages[i], page_folder, false, true, false,
                                                         load_remote_images, &bodies);
        chunks.push_back(fill_template(expand, {{"#TABLE_CONTENTX_HIDDEN#", blocks}}));
    }
    return chunks;
}

}  // namespace vantor
