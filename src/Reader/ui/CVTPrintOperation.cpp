/*
 * Splits printing into two chained child operations, one preparing the page and one printing it.
 */
#include "CVTPrintOperation.h"

#include "CVTPrintRenderOperation.h"
#include "Reader/Render/CVTPrintDataOperation.h"

namespace vantor {

void CVTPrintOperation::execute() {
    auto data = make_op<CVTPrintDataOperation>();
    data->message = message;
    data->thread = thread;
    data->current_folder = current_folder;
    auto render = make_op<CVTPrintRenderOperation>();
    render->render_folder = render_folder;
    render->rules_folder = rules_folder;
    render->pdf = pdf;
    // The url comes from data's result, so it cannot be set with the fields above.
    feed(data, render, &CVTPrintRenderOperation::url);
    run_children({data, render}, chain_mode::op_last);
}

}  // namespace vantor
