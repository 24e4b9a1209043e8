// Creation, deletion, message and stop requests. Logics run on the physics threads, where nothing
// may be created or deleted and no window message sent; these opcodes only queue what they ask
// for, and the GUI thread's request service applies it between frames. Creations and messages
// queue the requesting logic (the service reads its operands and writes the result back into it);
// deletions queue the item, due at the next service.
#include "engine/physics.h"
#include "engine/queues.h"
#include "logics/convert.h"
#include "logics/interpreter.h"
#include "logics/opcodes.h"
#include "logics/state.h"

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

bool IsLogic(int32_t i) { return i >= 0 && i < store.nof_logics; }

// The vert that logic `holder` refers to, when both exist.
bool VertOf(int32_t holder, int32_t* vert) {
    if (!IsLogic(holder)) return false;
    int32_t v = LogicOperand(holder, 1);
    if (v < 0 || v >= store.nof_verts) return false;
    *vert = v;
    return true;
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

bool ReadCreationRequest(int32_t logic, Kind kind, CreationRequest* r) {
    if (!IsLogic(logic)) return false;
    *r = CreationRequest{};
    int32_t l2 = LogicOperand(logic, 2), l3 = LogicOperand(logic, 3);
    switch (kind) {
        case KIND_VERT: {
            int32_t own = LogicOperand(logic, 1);
            if (own >= store.nof_verts) return false;
            if (own >= 0) {
                int32_t obj = LoadShared(store.verts.obj[own]);
                if (obj >= store.nof_objs) return false;
                r->obj = obj;
            }
            [[fallthrough]];
        }
        case KIND_LOGIC:
            if (!IsLogic(l2) || !IsLogic(l3)) return false;
            r->x = LogicValue(l2);
            r->y = LogicValue(l3);
            return true;
        case KIND_ROD:
        case KIND_STICK:
        case KIND_SPRING:
        case KIND_PIN:
            return VertOf(l2, &r->v1) && VertOf(l3, &r->v2);
        case KIND_ANCHOR:
        case KIND_CHARGE:
        case KIND_HEAT:
        case KIND_HSLOT:
        case KIND_VSLOT:
        case KIND_ROCKET:
            return VertOf(l2, &r->v1);
        default:
            return false;
    }
}

bool ReadMessageRequest(int32_t logic, uint32_t* message, uint64_t* wparam, int64_t* lparam) {
    if (!IsLogic(logic)) return false;
    int32_t a = LogicOperand(logic, 1), b = LogicOperand(logic, 2), c = LogicOperand(logic, 3);
    if (!IsLogic(a) || !IsLogic(b) || !IsLogic(c)) return false;
    *message = static_cast<uint32_t>(TruncateToInt(LogicValue(a)));
    *wparam = static_cast<uint64_t>(TruncateToInt64(LogicValue(b)));
    *lparam = TruncateToInt64(LogicValue(c));
    return true;
}
