// The JScript language: its grammar document and registration.
//
// A program is a list of statements with no end marker, so text left over
// where no further statement begins is a syntax error ("Statement
// expected", err3) rather than the silent end of the program: a bad
// statement in the middle of a script fails the compile instead of dropping
// the rest.

#include "scripting/engine/qs_ijs.h"

#include "scripting/engine/qs_itools.h"

namespace {

// One line of XML; the pieces below are concatenated without separators.
const char* const kJScriptGrammar =
    R"QS(<?xml version="1.0"?><language text="JScript"><parser><commentline1 text="//"/><commentblock1 text="/*,*/"/><commentblock2 text="/*,*/"/><stringquotes text="&#34;"/><hexsequence text="0x"/><specstrchar text="1"/><declarevars text="0"/>)QS"
    R"QS(<keywords><break/><case/><continue/><default/><delete/><do/><else/><except/><finally/><for/><function/><import/><in/><is/><if/><new/><return/><switch/><try/><var/><while/><with/></keywords>)QS"
    R"QS(<errors><err1 text="Identifier expected"/><err2 text="Expression expected"/><err3 text="Statement expected"/><err4 text="':' expected"/><err5 text="';' expected"/><err6 text="'.' expected"/><err7 text="')' expected"/><err8 text="']' expected"/><err9 text="'=' expected"/><err10 text="'{' expected"/><err11 text="'}' expected"/><err12 text="'(' expected"/><err14 text="'WHILE' expected"/><err17 text="'FINALLY' or 'EXCEPT' expected"/><err18 text="'[' expected"/><err19 text="'..' expected"/><err20 text="'&#62;' expected"/></errors>)QS"
    R"QS(<endoftext text="err3"/>)QS"
    R"QS(</parser><types/>)QS"
    R"QS(<empty/>)QS"
    R"QS(<program><statements/></program>)QS"
    R"QS(<statements node="compoundstmt"><optionalloop><statement/></optionalloop></statements>)QS"
    R"QS(<block><char text="{"/><statements/><char text="}" err="err11"/></block>)QS"
    R"QS(<importstmt node="uses"><keyword text="IMPORT"/><loop text=","><string add="file" err="err1"/></loop></importstmt>)QS"
    R"QS(<varstmt><keyword text="VAR"/><loop text=","><vardecl/></loop></varstmt>)QS"
    R"QS(<vardecl node="var"><ident add="ident"/><optional><array/></optional><optional><initvalue/></optional></vardecl>)QS"
    R"QS(<array node="array"><char text="["/><loop text=","><arraydim err="err2"/></loop><char text="]" err="err8"/></array>)QS"
    R"QS(<arraydim node="dim"><expression/></arraydim>)QS"
    R"QS(<initvalue node="init"><char text="="/><expression err="err2"/></initvalue>)QS"
    R"QS(<expression node="expr"><simpleexpression/><optionalloop><relop/><simpleexpression/></optionalloop></expression>)QS"
    R"QS(<simpleexpression><optional><char text="-" add="op" addtext="unminus"/></optional><term/><optionalloop><addop/><term/></optionalloop></simpleexpression>)QS"
    R"QS(<term><factor/><optionalloop><mulop/><factor/></optionalloop></term>)QS"
    R"QS(<factor><switch><designator/><number add="number"/><string add="string"/><sequence><char text="(" add="op"/><expression err="err2"/><char text=")" add="op" err="err7"/></sequence><sequence><char text="!" add="op" addtext="not"/><factor err="err2"/></sequence><sequence><char text="["/><setconstructor err="err2"/><char text="]" err="err8"/></sequence><newoperator/><sequence><char text="&#60;"/><tbstring/><char text="&#62;" err="err20"/></sequence></switch></factor>)QS"
    R"QS(<setconstructor node="set"><loop text=","><setnode/></loop></setconstructor>)QS"
    R"QS(<setnode><expression/><optional><char text="."/><char text="." add="range"/><expression/></optional></setnode>)QS"
    R"QS(<newoperator node="new"><keyword text="NEW"/><designator err="err2"/></newoperator>)QS"
    R"QS(<relop><switch><sequence><char text="&#62;"/><char text="=" add="op" addtext="&#62;=" skip="0"/></sequence><sequence><char text="&#60;"/><char text="=" add="op" addtext="&#60;=" skip="0"/></sequence><char text="&#62;" add="op" addtext="&#62;"/><char text="&#60;" add="op" addtext="&#60;"/><sequence><char text="="/><char text="=" add="op" addtext="=" skip="0"/></sequence><sequence><char text="!"/><char text="=" add="op" addtext="&#60;&#62;" skip="0"/></sequence><keyword text="IN" add="op" addtext="in"/><keyword text="IS" add="op" addtext="is"/></switch></relop>)QS"
    R"QS(<addop><switch><char text="+" add="op"/><char text="-" add="op"/><sequence><char text="|"/><char text="|" add="op" addtext="or"/></sequence><char text="^" add="op" addtext="xor"/></switch></addop>)QS"
    R"QS(<mulop><switch><char text="*" add="op"/><char text="/" add="op"/><keyword text="DIV" add="op" addtext="div"/><char text="%" add="op" addtext="mod"/><sequence><char text="&#38;"/><char text="&#38;" add="op" addtext="and"/></sequence><sequence><char text="&#60;"/><char text="&#60;" add="op" addtext="shl" skip="0"/></sequence><sequence><char text="&#62;"/><char text="&#62;" add="op" addtext="shr" skip="0"/></sequence></switch></mulop>)QS"
    R"QS(<designator node="dsgn"><optional><char text="&#38;" add="addr"/></optional><ident add="node"/><optionalloop><switch><sequence><char text="."/><keyword add="node"/></sequence><sequence><char text="[" add="node"/><exprlist err="err2"/><char text="]" err="err8"/></sequence><sequence><char text="("/><optional><exprlist/></optional><char text=")" err="err7"/></sequence></switch></optionalloop></designator>)QS"
    R"QS(<exprlist><loop text=","><expression/></loop></exprlist>)QS"
    R"QS(<statement><switch><breakstmt/><continuestmt/><deletestmt/><dowhilestmt/><forstmt/><functionstmt/><ifstmt/><importstmt/><returnstmt/><switchstmt/><trystmt/><varstmt/><whilestmt/><withstmt/><assignstmt/><callstmt/><block/></switch><optional><char text=";"/></optional></statement>)QS"
    R"QS(<breakstmt><keyword text="BREAK" node="break"/></breakstmt>)QS"
    R"QS(<continuestmt><keyword text="CONTINUE" node="continue"/></continuestmt>)QS"
    R"QS(<deletestmt node="delete"><keyword text="DELETE"/><designator err="err2"/></deletestmt>)QS"
    R"QS(<assignstmt node="assignstmt"><designator/><switch><sequence><char text="+" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="-" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="*" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="/" add="modificator"/><char text="=" skip="0"/></sequence><char text="="/></switch><expression err="err2"/></assignstmt>)QS"
    R"QS(<callstmt node="callstmt"><designator/><optionalswitch><sequence><char text="+"/><char text="+" add="modificator" skip="0"/></sequence><sequence><char text="-"/><char text="-" add="modificator" skip="0"/></sequence></optionalswitch></callstmt>)QS"
    R"QS(<returnstmt node="return"><keyword text="RETURN"/><optional><expression/></optional></returnstmt>)QS"
    R"QS(<ifstmt node="ifstmt"><keyword text="IF"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><statement node="thenstmt"/><optional><keyword text="ELSE"/><statement node="elsestmt"/></optional></ifstmt>)QS"
    R"QS(<switchstmt node="casestmt"><keyword text="SWITCH"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><char text="{" err="err10"/><loop><caseselector/></loop><optional><keyword text="DEFAULT"/><char text=":" err="err4"/><statement/></optional><char text="}" err="err11"/></switchstmt>)QS"
    R"QS(<caseselector node="caseselector"><keyword text="CASE"/><setconstructor err="err2"/><char text=":" err="err4"/><statement/></caseselector>)QS"
    R"QS(<dowhilestmt node="repeatstmt"><keyword text="DO"/><statement/><optional><char text=";"/></optional><keyword text="WHILE" err="err14"/><char text="(" err="err12"/><expression err="err2"/><empty add="inverse"/><char text=")" err="err7"/><char text=";" err="err5"/></dowhilestmt>)QS"
    R"QS(<whilestmt node="whilestmt"><keyword text="WHILE"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><statement/></whilestmt>)QS"
    R"QS(<forstmt node="cppforstmt"><keyword text="FOR"/><char text="(" err="err12"/><forstmtitem/><char text=";" err="err5"/><expression err="err2"/><char text=";" err="err5"/><forstmtitem/><char text=")" err="err7"/><statement/></forstmt>)QS"
    R"QS(<forstmtitem><switch><assignstmt/><callstmt/><varstmt/><empty node="empty"/></switch></forstmtitem>)QS"
    R"QS(<trystmt node="trystmt"><keyword text="TRY"/><statement/><switch err="err17"><sequence><keyword text="FINALLY"/><statement node="finallystmt"/></sequence><sequence><keyword text="EXCEPT"/><statement node="exceptstmt"/></sequence></switch></trystmt>)QS"
    R"QS(<functionstmt node="function"><functionheading/><block/></functionstmt>)QS"
    R"QS(<functionheading><keyword text="FUNCTION"/><ident add="name" err="err2"/><formalparameters/></functionheading>)QS"
    R"QS(<formalparameters node="parameters"><char text="("/><optionalloop text=","><formalparam/></optionalloop><char text=")" err="err7"/></formalparameters>)QS"
    R"QS(<formalparam node="var"><optional><char text="&#38;" add="varparam"/></optional><ident add="ident"/></formalparam>)QS"
    R"QS(<withstmt node="with"><keyword text="WITH"/><char text="("/><designator err="err2"/><char text=")" err="err7"/><statement/></withstmt>)QS"
    R"QS(</language>)QS";

}  // namespace

// Hands out the grammar text that SelectLanguage needs in order to parse JScript. The rules turn
// JScript spellings into the operator names of the intermediate program: `a != b` yields the op
// `<>`, `==` yields `=`, `&&` yields `and`, and `%` yields `mod`. Statements are mapped the same
// way. A `do ... while (i < 3)` loop becomes a `repeatstmt` node, and the `inverse` mark added
// after its expression tells its condition apart from that of a plain repeat, which ends when the
// condition is true. A new spelling therefore needs an op or node name that the building half of
// TqsILParser already knows.
const std::string& qsJScriptGrammar() {
  // Built on the first call and then kept, so the long literal is copied into a std::string once;
  // C++ makes this initialisation safe when several threads arrive together. The source is a
  // constant pointer to a literal, ready before dynamic initialisation starts, so a call from
  // another unit's start-up code also gets the full text. When editing the pieces, keep the QS
  // delimiter: the rules contain `text=")"`, whose `)"` would end a plain raw string. Keep `<` and
  // `&` in attribute values as `&#60;` and `&#38;` too, because XML does not allow them there
  // unescaped.
  static const std::string grammar = kJScriptGrammar;
  // Every call returns a reference to the same string, so callers may hold on to it without
  // copying until static objects are destroyed at program exit. It is const because a change would
  // be seen by each holder of the reference.
  return grammar;
}

// Ties the grammar to the name "JScript", the same spelling as the `text` attribute of the
// grammar's root element; keep the two alike when renaming. SelectLanguage takes a language by
// name, so this has to run before a script asks for JScript. To the C++ compiler the grammar is
// only a string, so a mistyped rule name or an unclosed element builds without complaint and shows
// up at run time at the earliest. After an edit, compile a script that uses the changed rule. An
// `err` attribute must likewise name an entry of the `errors` list; the numbers there are keys, so
// gaps such as the one between err12 and err14 do no harm.
void qsRegisterJScript() { qsRegisterLanguage("JScript", qsJScriptGrammar()); }

// Passes the owner to TComponent and does nothing more in its body: the grammar is neither loaded
// nor registered here. Registration is the separate step in qsRegisterJScript, which takes no
// component, so the language entry does not depend on how many TqsJScript objects exist or on how
// long they live. Anything added here would run once per component, which makes it the wrong place
// for work that should happen once per program.
TqsJScript::TqsJScript(TComponent* AOwner) : TComponent(AOwner) {}
