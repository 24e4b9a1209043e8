// Creation, deletion, message and stop requests. Logics run on the physics threads, where nothing
// may be created or deleted and no window message sent; these opcodes only queue what they ask
// for, and the GUI thread's request service applies it between frames. Creations and messages
// queue the requesting logic (the service reads its operands and writes the result back into it);
// deletions queue the item, due at the next service.
#include "engine/pause.h"
#include "logics/interpreter.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"

namespace {

template <Kind K>
void RequestCreation(OpContext& c) { EnqueueRequester(queues.newq[K], c.t, kRequestNextFrame); }

// The target is checked against its kind's count before it indexes the queued marks.
template <Kind K, char Letter>
void RequestDeletion(OpContext& c) {
    int32_t item;
    if (!ReferredItem(c, 0, Letter, &item)) return;
    EnqueueDue(queues.delq[K], item, kRequestNextFrame, true, true);
}

void RequestMessage(OpContext& c) { EnqueueRequester(queues.smsgq, c.t, kRequestNextFrame); }

void RequestStop(OpContext& c) {
    (void)c;
    // Only from 0: a halt's 1 (stop at once) that lands meanwhile must not become a 2.
    uint32_t none = 0;
    if (phys.stopreq.load() == 0 && phys.stopreq.compare_exchange_strong(none, 2)) ScheduleRequest(kRequestNextFrame);
}

}  // namespace

void AddRequestHandlers(OpHandler* table) {
    table[OP_NEWV] = RequestCreation<KIND_VERT>;
    table[OP_NEWR] = RequestCreation<KIND_ROD>;
    table[OP_NEWS] = RequestCreation<KIND_STICK>;
    table[OP_NEWSP] = RequestCreation<KIND_SPRING>;
    table[OP_NEWP] = RequestCreation<KIND_PIN>;
    table[OP_NEWA] = RequestCreation<KIND_ANCHOR>;
    table[OP_NEWHS] = RequestCreation<KIND_HSLOT>;
    table[OP_NEWVS] = RequestCreation<KIND_VSLOT>;
    table[OP_NEWRT] = RequestCreation<KIND_ROCKET>;
    table[OP_NEWC] = RequestCreation<KIND_CHARGE>;
    table[OP_NEWH] = RequestCreation<KIND_HEAT>;
    table[OP_NEWL] = RequestCreation<KIND_LOGIC>;

    table[OP_DELV] = RequestDeletion<KIND_VERT, 'V'>;
    table[OP_DELR] = RequestDeletion<KIND_ROD, 'r'>;
    table[OP_DELS] = RequestDeletion<KIND_STICK, 's'>;
    table[OP_DELSP] = RequestDeletion<KIND_SPRING, 'S'>;
    table[OP_DELP] = RequestDeletion<KIND_PIN, 'P'>;
    table[OP_DELA] = RequestDeletion<KIND_ANCHOR, 'A'>;
    table[OP_DELHS] = RequestDeletion<KIND_HSLOT, 'h'>;
    table[OP_DELVS] = RequestDeletion<KIND_VSLOT, 'v'>;
    table[OP_DELRT] = RequestDeletion<KIND_ROCKET, 'R'>;
    table[OP_DELC] = RequestDeletion<KIND_CHARGE, 'C'>;
    table[OP_DELH] = RequestDeletion<KIND_HEAT, 'H'>;
    table[OP_DELO] = RequestDeletion<KIND_OBJ, 'O'>;
    table[OP_DELL] = RequestDeletion<KIND_LOGIC, 'L'>;

    table[OP_SMSG] = RequestMessage;
    table[OP_STOP] = RequestStop;
}
