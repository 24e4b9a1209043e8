/*
 * Defines the opcode table and the search that turns a name back into its row number. Going from
 * number to text or code letters needs no search: the inline helpers in the header index the table
 * directly, while FindOpcode scans the name column through NamesEqual and FoldCase. A row's
 * position is its opcode number and the header's enum repeats it, so rows and enum constants must
 * change together. The header's extern declaration gives the constexpr array external linkage, so
 * the include must precede the definition. Surplus rows fail to compile, but a shortfall would
 * leave trailing entries with null text pointers. The table is constant, so nothing here changes
 * state.
 */
#include "model/opcodes.h"

// name, signature, mask, label1, label2, label3, description. Labels in brackets are optional
// operands; rows list empty labels for operands they do not use.
constexpr OpcodeEntry opcodes[kOpcodeCount] = {
    {"REG", "VLLLv----", "---", "[V]", "[L1]", "[L2]", "{no operation}"},  // 0
    {"CPY", "LL-L-----", "LL-", "Ld", "Ls", "", "Ld.v = Ls.v"},  // 1
    {"ADD", "LL-Lv----", "LL-", "La", "Lb", "", "v = La.v + Lb.v"},  // 2
    {"SUB", "LL-Lv----", "LL-", "La", "Lb", "", "v = La.v - Lb.v"},  // 3
    {"MUL", "LL-Lv----", "LL-", "La", "Lb", "", "v = La.v * Lb.v"},  // 4
    {"DIV", "LL-Lv----", "LL-", "La", "Lb", "", "v = La.v / Lb.v"},  // 5
    {"EQ", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v == Lb.v)"},  // 6
    {"NEQ", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v != Lb.v)"},  // 7
    {"LT", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v < Lb.v)"},  // 8
    {"LEQ", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v <= Lb.v)"},  // 9
    {"GT", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v > Lb.v)"},  // 10
    {"GEQ", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v >= lb.v)"},  // 11
    {"IF", "LLLLv----", "LLL", "Lb", "Lc", "La", "v = (Lb.v) ? Lc.v : La.v"},  // 12
    {"PF", "---Lv1---", "---", "", "", "", "(e) v = {cur zori frame}"},  // 13
    {"INC", "L--L-1---", "L--", "L", "", "", "(e) L.v = L.v + 1"},  // 14
    {"DEC", "L--L-1---", "L--", "L", "", "", "(e) L.v = L.v - 1"},  // 15
    {"INV", "L--L-1---", "L--", "L", "", "", "(e) L.v = !(L.v)"},  // 16
    {"NOT", "L--Lv----", "L--", "L", "", "", "v = !(L.v)"},  // 17
    {"AND", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v) && (Lb.v)"},  // 18
    {"OR", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v) || (Lb.v)"},  // 19
    {"EOR", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v) ^^ (Lb.v)"},  // 20
    {"LENW", "LL-L-1---", "LL-", "L", "Lbool", "", "(e) L.enabled = Lbool.v"},  // 21
    {"LENR", "L--Lv1---", "L--", "L", "", "", "(e) v = L.enabled"},  // 22
    {"CPYIF", "LLLL-----", "LLL", "Ld", "Ls", "Lb", "IF Lb.v THEN Ld.v=Ls.v"},  // 23
    {"VTWF", "LLLL-1V--", "LL-", "LV", "Lf", "[Lprec]", "(e) LV.V.sprite = {Lf.v img}"},  // 24
    {"NEWV", "VLLL-1---", "-LL", "[V]", "Lx", "Ly", "(e) V = {new vert}"},  // 25
    {"DELV", "L--L-1V--", "L--", "LV", "", "", "(e) {delete vert LV.V}"},  // 26
    {"XCPY", "LLLL-1---", "LL-", "Ld", "Ls", "[Ldir]", "(e) Ld.{X} = Ls.{X}"},  // 27
    {"LL1R", "LL-L-1-L-", "-L-", "[L]", "LL", "", "(e) L = LL.L.L1"},  // 28
    {"LL2R", "LL-L-1-L-", "-L-", "[L]", "LL", "", "(e) L = LL.L.L2"},  // 29
    {"XEQ", "LL-Lv1---", "LL-", "La", "Lb", "", "(e) v = (La.{X} == Lb.{X})"},  // 30
    {"XNUL", "L--Lv----", "L--", "L", "", "", "v = (L.{X} == -1})"},  // 31
    {"VXW", "LL-L-1V--", "LL-", "LV", "Lx", "", "(e) LV.V.x = Lx.v"},  // 32
    {"VYW", "LL-L-1V--", "LL-", "LV", "Ly", "", "(e) LV.V.y = Ly.v"},  // 33
    {"VVXW", "LL-L-1V--", "LL-", "LV", "Lvx", "", "(e) LV.V.vx = Lvx.v"},  // 34
    {"VVYW", "LL-L-1V--", "LL-", "LV", "Lvy", "", "(e) LV.V.vy = Lvy.v"},  // 35
    {"VXR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.x"},  // 36
    {"VYR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.y"},  // 37
    {"VVXR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.vx"},  // 38
    {"VVYR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.vy"},  // 39
    {"RGB", "LLLLv----", "LLL", "Lr", "Lg", "Lb", "v = {RGB val}"},  // 40
    {"VCOLW", "LL-L-1V--", "LL-", "LV", "Lcol", "", "(e) LV.V.col = Lcol.v"},  // 41
    {"RAND", "---Lv----", "---", "", "", "", "v = {random float}"},  // 42
    {"NEWR", "rLLL-1-VV", "-LL", "[r]", "LV1", "LV2", "(e) r = {new rod}"},  // 43
    {"DELR", "L--L-1r--", "L--", "Lr", "", "", "(e) {delete rod Lr.r}"},  // 44
    {"RLW", "LL-L-1r--", "LL-", "Lr", "Llen", "", "(e) Lr.r.len = Llen.v"},  // 45
    {"NEWS", "sLLL-1-VV", "-LL", "[s]", "LV1", "LV2", "(e) s = {new stick}"},  // 46
    {"DELS", "L--L-1s--", "L--", "Ls", "", "", "(e) {delete stick Ls.s}"},  // 47
    {"SLW", "LL-L-1s--", "LL-", "Ls", "Llen", "", "(e) Ls.s.len = Llen.v"},  // 48
    {"SSW", "LL-L-1s--", "LL-", "Ls", "Lstr", "", "(e) Ls.s.str = Lstr.v"},  // 49
    {"SXW", "LL-L-1s--", "LL-", "Ls", "Lx", "", "(e) Ls.s.expl = Lx.v"},  // 50
    {"NEWSP", "SLLL-1-VV", "-LL", "[S]", "LV1", "LV2", "(e) S = {new spring}"},  // 51
    {"DELSP", "L--L-1S--", "L--", "LS", "", "", "(e) {delete spring LS.S}"},  // 52
    {"SPLW", "LL-L-1S--", "LL-", "LS", "Llen", "", "(e) LS.S.len = Llen.v"},  // 53
    {"SPKW", "LL-L-1S--", "LL-", "LS", "Lk", "", "(e) LS.S.k = Lk.v"},  // 54
    {"SPDW", "LL-L-1S--", "LL-", "LS", "Ld", "", "(e) LS.S.d = Ld.v"},  // 55
    {"SPSW", "LL-L-1SS-", "LL-", "LS", "LSS", "", "(e) LS.S.S = LSS.S"},  // 56
    {"SPAW", "LL-L-1S--", "LL-", "LS", "La", "", "(e) LS.S.a = La.v"},  // 57
    {"SPBW", "LL-L-1S--", "LL-", "LS", "Lb", "", "(e) LS.S.b = Lb.v"},  // 58
    {"VCOLR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.col"},  // 59
    {"RV1R", "VL-L-1-r-", "-L-", "[V]", "Lr", "", "(e) V = Lr.r.V1"},  // 60
    {"RV2R", "VL-L-1-r-", "-L-", "[V]", "Lr", "", "(e) V = Lr.r.V2"},  // 61
    {"RLR", "L--Lv1r--", "L--", "Lr", "", "", "(e) v = Lr.r.len"},  // 62
    {"SV1R", "VL-L-1-s-", "-L-", "[V]", "Ls", "", "(e) V = Ls.s.V1"},  // 63
    {"SV2R", "VL-L-1-s-", "-L-", "[V]", "Ls", "", "(e) V = Ls.s.V2"},  // 64
    {"SLR", "L--Lv1s--", "L--", "Ls", "", "", "(e) v = Ls.s.len"},  // 65
    {"SSR", "L--Lv1s--", "L--", "Ls", "", "", "(e) v = Ls.s.str"},  // 66
    {"SXR", "L--Lv1s--", "L--", "Ls", "", "", "(e) v = Ls.s.expl"},  // 67
    {"SPV1R", "VL-L-1-S-", "-L-", "[V]", "LS", "", "(e) V = LS.S.V1"},  // 68
    {"SPV2R", "VL-L-1-S-", "-L-", "[V]", "LS", "", "(e) V = LS.S.V2"},  // 69
    {"SPLR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.len"},  // 70
    {"SPKR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.k"},  // 71
    {"SPDR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.d"},  // 72
    {"SPSR", "SL-L-1-S-", "-L-", "[S]", "LS", "", "(e) S = LS.S.S"},  // 73
    {"SPAR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.a"},  // 74
    {"SPBR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.b"},  // 75
    {"LL3R", "LL-L-1-L-", "-L-", "[L]", "LL", "", "(e) L = LL.L.L3"},  // 76
    {"LL4R", "LL-L-1-L-", "-L-", "[L]", "LL", "", "(e) L = LL.L.L4"},  // 77
    {"SPCLR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.curlen"},  // 78
    {"VDIST", "LL-Lv1VV-", "LL-", "LV1", "LV2", "", "(e) v = dist(LV1.V, LV2.V)"},  // 79
    {"SPFR", "L--Lv1S--", "L--", "LS", "", "", "(e) v = LS.S.curforce"},  // 80
    {"NEWP", "PLLL-1-VV", "-LL", "[P]", "LV1", "LV2", "(e) P = {new pin}"},  // 81
    {"DELP", "L--L-1P--", "L--", "LP", "", "", "(e) {delete pin LP.P}"},  // 82
    {"PV1R", "VL-L-1-P-", "-L-", "[V]", "LP", "", "(e) V = LP.P.V1"},  // 83
    {"PV2R", "VL-L-1-P-", "-L-", "[V]", "LP", "", "(e) V = LP.P.V2"},  // 84
    {"NEWA", "AL-L-1-V-", "-L-", "[A]", "LV", "", "(e) A = {new anchor}"},  // 85
    {"DELA", "L--L-1A--", "L--", "LA", "", "", "(e) {delete anchor LA.A}"},  // 86
    {"AVR", "VL-L-1-A-", "-L-", "[V]", "LA", "", "(e) V = LA.A.V"},  // 87
    {"AXW", "LL-L-1A--", "LL-", "LA", "Lx", "", "(e) LA.A.x = Lx.v"},  // 88
    {"AYW", "LL-L-1A--", "LL-", "LA", "Ly", "", "(e) LA.A.y = Ly.v"},  // 89
    {"AXR", "L--Lv1A--", "L--", "LA", "", "", "(e) v = LA.A.x"},  // 90
    {"AYR", "L--Lv1A--", "L--", "LA", "", "", "(e) v = LA.A.y"},  // 91
    {"NEWHS", "hL-L-1-V-", "-L-", "[h]", "LV", "", "(e) h = {new hslot}"},  // 92
    {"DELHS", "L--L-1h--", "L--", "Lh", "", "", "(e) {delete hslot Lh.h}"},  // 93
    {"HSVR", "VL-L-1-h-", "-L-", "[V]", "Lh", "", "(e) V = Lh.h.V"},  // 94
    {"HSV1R", "VL-L-1-h-", "-L-", "[V]", "Lh", "", "(e) V = Lh.h.V1"},  // 95
    {"HSV2R", "VL-L-1-h-", "-L-", "[V]", "Lh", "", "(e) V = Lh.h.V2"},  // 96
    {"HSV1W", "LL-L-1hV-", "LL-", "Lh", "LV", "", "(e) Lh.h.V1 = LV.V"},  // 97
    {"HSV2W", "LL-L-1hV-", "LL-", "Lh", "LV", "", "(e) Lh.h.V2 = LV.V"},  // 98
    {"HSYR", "L--Lv1h--", "L--", "Lh", "", "", "(e) v = Lh.h.y"},  // 99
    {"HSYW", "LL-L-1h--", "LL-", "Lh", "Ly", "", "(e) Lh.h.y = Ly.v"},  // 100
    {"NEWVS", "vL-L-1-V-", "-L-", "[vs]", "LV", "", "(e) vs = {new vslot}"},  // 101
    {"DELVS", "L--L-1v--", "L--", "Lvs", "", "", "(e) {delete vslot Lvs.vs}"},  // 102
    {"VSVR", "VL-L-1-v-", "-L-", "[V]", "Lvs", "", "(e) V = Lvs.vs.V"},  // 103
    {"VSXR", "L--Lv1v--", "L--", "Lvs", "", "", "(e) v = Lvs.vs.x"},  // 104
    {"VSXW", "LL-L-1v--", "LL-", "Lvs", "Lx", "", "(e) Lvs.vs.x = Lx.v"},  // 105
    {"NEWRT", "RL-L-1-V-", "-L-", "[R]", "LV", "", "(e) R = {new rocket}"},  // 106
    {"DELRT", "L--L-1R--", "L--", "LR", "", "", "(e) {delete rocket LR.R}"},  // 107
    {"RTVR", "VL-L-1-R-", "-L-", "[V]", "LR", "", "(e) V = LR.R.V"},  // 108
    {"RTVRR", "VL-L-1-R-", "-L-", "[V]", "LR", "", "(e) V = LR.R.VR"},  // 109
    {"RTVRW", "LL-L-1RV-", "LL-", "LR", "LV", "", "(e) LR.R.VR = LV.V"},  // 110
    {"RTAR", "L--Lv1R--", "L--", "LR", "", "", "(e) v = LR.R.angle"},  // 111
    {"RTAW", "LL-L-1R--", "LL-", "LR", "La", "", "(e) LR.R.angle = La.v"},  // 112
    {"RTFR", "L--Lv1R--", "L--", "LR", "", "", "(e) v = LR.R.force"},  // 113
    {"RTFW", "LL-L-1R--", "LL-", "LR", "Lf", "", "(e) LR.R.force = Lf.v"},  // 114
    {"NEWC", "CL-L-1-V-", "-L-", "[C]", "LV", "", "(e) C = {new charge}"},  // 115
    {"DELC", "L--L-1C--", "L--", "LC", "", "", "(e) {delete charge LC.C}"},  // 116
    {"CVR", "VL-L-1-C-", "-L-", "[V]", "LC", "", "(e) V = LC.C.V"},  // 117
    {"CCR", "L--Lv1C--", "L--", "LC", "", "", "(e) v = LC.C.charge"},  // 118
    {"CCW", "LL-L-1C--", "LL-", "LC", "Lc", "", "(e) LC.C.charge = Lc.v"},  // 119
    {"NEWH", "HL-L-1-V-", "-L-", "[H]", "LV", "", "(e) H = {new heat}"},  // 120
    {"DELH", "L--L-1H--", "L--", "LH", "", "", "(e) {delete heat LH.H}"},  // 121
    {"HVR", "VL-L-1-H-", "-L-", "[V]", "LH", "", "(e) V = LH.H.V"},  // 122
    {"HHR", "L--Lv1H--", "L--", "LH", "", "", "(e) v = LH.H.heat"},  // 123
    {"HHW", "LL-L-1H--", "LL-", "LH", "Lh", "", "(e) LH.H.heat = Lh.v"},  // 124
    {"KPBR", "VLLLv1---", "---", "[Vundo]", "[Lfocus]", "[Ledit]", "(e) v = {buffered keypress}"},  // 125
    {"KPBC", "---L-1---", "---", "", "", "", "(e) {clear keypress buffer}"},  // 126
    {"VTWC", "LLLL-1V--", "LL-", "LV", "Lchr", "[Lpos]", "(e) LV.V.sprite = {Lchr.v char}"},  // 127
    {"VTRC", "LL-L-1V--", "L--", "LV", "[Lpos]", "", "(e) v = {LV.V.sprite ascii}"},  // 128
    {"VTRL", "L--L-1V--", "L--", "LV", "", "", "(e) v = {LV.V.sprite len}"},  // 129
    {"OCOLR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.col"},  // 130
    {"OCOLW", "LL-L-1O--", "LL-", "LO", "Lcol", "", "(e) LO.O.col = Lcol.v"},  // 131
    {"OLR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.level"},  // 132
    {"OLW", "LL-L-1O--", "LL-", "LO", "Llvl", "", "(e) LO.O.level = Llvl.v"},  // 133
    {"DELO", "L--L-1O--", "L--", "LO", "", "", "(e) {delete obj LO.O}"},  // 134
    {"VOR", "OL-L-1-V-", "-L-", "[O]", "LV", "", "(e) O = LV.V.O"},  // 135
    {"OXW", "LL-L-1O--", "LL-", "LO", "Lx", "", "(e) LO.O.x = Lx.v"},  // 136
    {"OYW", "LL-L-1O--", "LL-", "LO", "Ly", "", "(e) LO.O.y = Ly.v"},  // 137
    {"OVXW", "LL-L-1O--", "LL-", "LO", "Lvx", "", "(e) LO.O.vx = Lvx.v"},  // 138
    {"OVYW", "LL-L-1O--", "LL-", "LO", "Lvy", "", "(e) LO.O.vy = Lvy.v"},  // 139
    {"OXR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.x"},  // 140
    {"OYR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.y"},  // 141
    {"OVXR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.vx"},  // 142
    {"OVYR", "L--Lv1O--", "L--", "LO", "", "", "(e) v = LO.O.vy"},  // 143
    {"NEWL", "LLLL-1---", "-LL", "[L]", "Lx", "Ly", "(e) L = {new logic}"},  // 144
    {"DELL", "L--L-1L--", "L--", "LL", "", "", "(e) {delete logic LL.L1}"},  // 145
    {"LL1W", "LL-L-1LL-", "LL-", "LL", "LL1", "", "(e) LL.L.L1 = LL1.L1"},  // 146
    {"LL2W", "LL-L-1LL-", "LL-", "LL", "LL2", "", "(e) LL.L.L2 = LL2.L1"},  // 147
    {"LL3W", "LL-L-1LL-", "LL-", "LL", "LL3", "", "(e) LL.L.L3 = LL3.L1"},  // 148
    {"LL4W", "LL-L-1LL-", "LL-", "LL", "LL4", "", "(e) LL.L.L4 = LL4.L1"},  // 149
    {"LEDR", "L--Lv1L--", "L--", "LL", "", "", "(e) v = LL.L.edge"},  // 150
    {"LTR", "L--Lv1L--", "L--", "LL", "", "", "(e) v = LL.L.type"},  // 151
    {"LEDW", "LL-L-1L--", "LL-", "LL", "Le", "", "(e) LL.L.edge = Le.v"},  // 152
    {"LTW", "LL-L-1L--", "LL-", "LL", "Lt", "", "(e) LL.L.type = Lt.v"},  // 153
    {"LXW", "LL-L-1L--", "LL-", "LL", "Lx", "", "(e) LL.L.x = Lx.v"},  // 154
    {"LYW", "LL-L-1L--", "LL-", "LL", "Ly", "", "(e) LL.L.y = Ly.v"},  // 155
    {"LXR", "L--Lv1L--", "L--", "LL", "", "", "(e) v = LL.L.x"},  // 156
    {"LYR", "L--Lv1L--", "L--", "LL", "", "", "(e) v = LL.L.y"},  // 157
    {"LZW", "LL-L-1L--", "LL-", "LL", "Lz", "", "(e) LL.L.z = Lz.v"},  // 158
    {"LZR", "L--Lv1L--", "L--", "LL", "", "", "(e) v = LL.L.z"},  // 159
    {"VZW", "LL-L-1V--", "LL-", "LV", "Lz", "", "(e) LV.V.z = Lz.v"},  // 160
    {"VZR", "L--Lv1V--", "L--", "LV", "", "", "(e) v = LV.V.z"},  // 161
    {"VTWB", "LLLL-1V--", "LLL", "LV", "Lb", "Lpos", "(e) LV.V.sprite = {Lb.v byte}"},  // 162
    {"STOP", "---L-1---", "---", "", "", "", "(e) {stop physics}"},  // 163
    {"KEYS1", "L--L-1---", "L--", "Lbool", "", "", "(e) {en/disable 1-kb shortcuts}"},  // 164
    {"KEYS2", "L--L-1---", "L--", "Lbool", "", "", "(e) {en/disable n-kb shortcuts}"},  // 165
    {"POSXR", "---Lv1---", "---", "", "", "", "(e) v = {cur scr x-pos}"},  // 166
    {"POSYR", "---Lv1---", "---", "", "", "", "(e) v = {cur scr y-pos}"},  // 167
    {"ZOOMR", "---Lv1---", "---", "", "", "", "(e) v = {cur scr zoom}"},  // 168
    {"POSXW", "L--L-1---", "L--", "Lx", "", "", "(e) {cur scr x-pos} = Lx.v"},  // 169
    {"POSYW", "L--L-1---", "L--", "Ly", "", "", "(e) {cur scr y-pos} = Ly.v"},  // 170
    {"ZOOMW", "L--L-1---", "L--", "Lz", "", "", "(e) {cur scr zoom} = Lz.v"},  // 171
    {"KSR", "L--Lv1---", "L--", "Lkey", "", "", "(e) v = {key state of Lkey}"},  // 172
    {"MPXR", "---Lv1---", "---", "", "", "", "(e) v = {cur mouse x-pos}"},  // 173
    {"MPYR", "---Lv1---", "---", "", "", "", "(e) v = {cur mouse y-pos}"},  // 174
    {"MCBR", "L--Lv1---", "---", "[L]", "", "", "(e) v = {buffered mouse clk}"},  // 175
    {"MCBC", "---L-1---", "---", "", "", "", "(e) {clear mouse clk buffer}"},  // 176
    {"MCBRX", "---Lv1---", "---", "", "", "", "(e) v = {buf mouse clk x-pos}"},  // 177
    {"MCBRY", "---Lv1---", "---", "", "", "", "(e) v = {buf mouse clk y-pos}"},  // 178
    {"TRUNC", "L--Lv----", "L--", "L", "", "", "v = trunc(L.v)"},  // 179
    {"EXP", "L--Lv----", "L--", "L", "", "", "v = exp(L.v)"},  // 180
    {"EDBOX", "VLLL-1---", "VL-", "Veb", "Lkp", "[Lextra]", "(e) {handle editbox Veb}"},  // 181
    {"SMSG", "LLLLv1---", "LLL", "Lmsg", "Lwparam", "Llparam", "(e) v = {sendmsg retval}"},  // 182
    {"DBQRY", "VL-L-----", "V--", "Vcon", "[Ldirty]", "", "{no operation (db conn)}"},  // 183
    {"DBQRZ", "LLLL-1VVV", "LLL", "Ldbq", "LVqry", "LVres", "(e) {db query/store}"},  // 184
    {"PRINT", "V--Lv1---", "---", "[Veb]", "", "", "(e) {print (v=1:A4, v=2:pdf)}"},  // 185
    {"EDCLK", "L--L-1---", "L--", "Ledbox", "", "", "(e) {click button Ledbox}"},  // 186
    {"SOUND", "LL-L-1---", "LL-", "Lsound", "Lvol", "", "(e) {play sound}"},  // 187
    {"ABS", "L--Lv----", "L--", "L", "", "", "v = abs(L.v)"},  // 188
    {"MIN", "LL-Lv----", "LL-", "La", "Lb", "", "v = min(La.v, Lb.v)"},  // 189
    {"MAX", "LL-Lv----", "LL-", "La", "Lb", "", "v = max(La.v, Lb.v)"},  // 190
    {"LOG", "L--Lv----", "L--", "L", "", "", "v = log(L.v)"},  // 191
};

namespace {

// Shifts the letters a to z onto A to Z by their distance from 'a' and returns every other char as
// it came, so digits in names such as LL1R pass through. For 'v' the sum is 118 - 97 + 65 = 86,
// which is 'V'. The sum is computed as int, hence the cast back to char. Unlike toupper, the
// result does not depend on the locale, and negative char values are harmless because they fail
// the range test.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Walks both strings with one index and folds each pair of chars, so neither string is copied or
// measured beforehand. The two are equal only if all of `a` matches and `b` ends at exactly that
// point. The parameters differ in kind: `a` carries its length and need not be terminated, while
// `b` must be a non-null, NUL-terminated string, as the table's name literals are.
bool NamesEqual(std::string_view a, const char* b) {
    // Declared outside the loop because its final value is still needed afterwards: once the loop
    // has run to its end, `i` equals a.size() and marks the place in `b` where the terminator has
    // to stand. Moving the declaration into the for statement would put it out of reach of the
    // last check.
    std::size_t i = 0;
    // The length of the view sets the bound, since a string_view may point into the middle of a
    // larger text with no terminator after it. With an empty view the body is skipped and `i`
    // stays 0, which leaves the decision to the final check alone.
    for (; i < a.size(); ++i) {
        // The terminator test has to come first and cannot be left to the char comparison. With
        // "CPYIF" against "CPY", i = 3 finds the end of `b` and the answer is false before
        // anything beyond it is read. A view may also contain a NUL char itself; that would
        // compare equal to the terminator, and the loop would then carry on past the end of `b`.
        // Folding both sides keeps the comparison symmetric, so neither argument has to arrive in
        // capitals.
        if (b[i] == '\0' || FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    // Reached only when every char of `a` matched, so `b` is at least as long as `a` and reading
    // b[i] stays within it. This check rejects mere prefixes: "cpy" against "CPYIF" leaves i = 3
    // with 'I' there, giving false, while "cpy" against "CPY" finds the terminator and gives true.
    // An empty `a` equals only an empty `b`.
    return b[i] == '\0';
}

}  // namespace

// Returns a number that can be compared with the Opcode constants or passed to the header's
// helpers: "cpy" gives 1, the same as OP_CPY. The name must match in full, and nothing is trimmed,
// so " cpy" with a leading space gives -1. Callers have to test for -1 before indexing `opcodes`
// themselves; IsOpcode rejects it, and so do the letter helpers, which answer '-'. Narrowed to an
// unsigned byte, -1 becomes 255, which is above the last row, 191, and so still names no opcode.
int32_t FindOpcode(std::string_view name) {
    // Rows are ordered by opcode number, not by name (REG, CPY, ADD and so on), so a binary search
    // over the names would not work here. A failed search costs one comparison per row, 192 in
    // all, though most of them end at the first differing char. Going upwards also means that if
    // two rows ever shared a name, the lower number would win and the later row could not be found
    // by name.
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        // Comparing whole names matters because some are prefixes of others. A search for "LTR"
        // passes row 8, "LT", where the terminator turns up at i = 2, and goes on to row 151. A
        // search for "lt" stops at row 8 and never gets as far as "LTR". The name pointer is used
        // without a null check, so every row up to kOpcodeCount must supply one.
        if (NamesEqual(name, opcodes[i].name)) return i;
    }
    // Zero could not signal a failed search, because row 0 is a real opcode, REG. An empty name
    // also ends up here: every row's name has at least one char, so NamesEqual finds no terminator
    // at position 0 and rejects each row in turn.
    return -1;
}
