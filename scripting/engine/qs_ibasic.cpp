// The BasicScript language: its grammar document and registration.
//
// Line ends are tokens: a program is a sequence of lines, each empty or
// holding statements separated by ":". Text left over where no further line
// begins a statement is a syntax error ("Statement expected", err29) rather
// than the silent end of the program, so a bad line in the middle of a
// script fails the compile instead of dropping the rest.

#include "scripting/engine/qs_ibasic.h"

#include "scripting/engine/qs_itools.h"

namespace {

// One line of XML; the pieces below are concatenated without separators.
const char* const
    kBasicGrammar = R"QS(<?xml version="1.0"?><language text="BasicScript"><parser><commentline1 text="'"/><commentline2 text="rem"/><commentblock1 text="/\,/\"/><commentblock2 text="/\,/\"/><stringquotes text="&#34;"/><hexsequence text="0x"/><declarevars text="0"/><skipeol text="0"/><skipchar text="_"/>)QS"
                    R"QS(<keywords><addressof/><and/><as/><byref/><byval/><case/><catch/><delete/><dim/><do/><else/><elseif/><end/><endif/><exit/><finally/><for/><function/><if/><imports/><is/><loop/><mod/><new/><next/><not/><or/><rem/><return/><select/><set/><step/><sub/><then/><to/><try/><wend/><while/><with/><xor/></keywords>)QS"
                    R"QS(<errors><err1 text="Identifier expected"/><err2 text="Expression expected"/><err3 text="End of line expected"/><err4 text="':' expected"/><err5 text="';' expected"/><err6 text="'.' expected"/><err7 text="')' expected"/><err8 text="']' expected"/><err9 text="'=' expected"/><err10 text="'TO' expected"/><err11 text="'END' expected"/><err12 text="'(' expected"/><err13 text="'THEN' expected"/><err14 text="'WHILE' expected"/><err15 text="'CASE' expected"/><err16 text="'SELECT' expected"/><err17 text="'FINALLY' or 'CATCH' expected"/><err18 text="'[' expected"/><err19 text="'..' expected"/><err20 text="'&#62;' expected"/><err21 text="'WEND' expected"/><err22 text="'NEXT' expected"/><err23 text="'WITH' expected"/><err24 text="'TRY' expected"/><err25 text="'SUB' expected"/><err26 text="'FUNCTION' expected"/><err27 text="'ELSE' expected"/><err28 text="'IF' expected"/><err29 text="Statement expected"/></errors>)QS"
                    R"QS(<endoftext text="err29"/>)QS"
                    R"QS(</parser><types><decimal type="extended"/></types>)QS"
                    R"QS(<empty/>)QS"
                    R"QS(<program><statements/></program>)QS"
                    R"QS(<statements node="compoundstmt"><loop><switch><eol/><sequence><statementlist/><eol err="err3"/></sequence></switch></loop></statements>)QS"
                    R"QS(<statementlist><loop text=":"><statement/></loop></statementlist>)QS"
                    R"QS(<importstmt node="uses"><keyword text="IMPORTS"/><loop text=","><string add="file" err="err1"/></loop></importstmt>)QS"
                    R"QS(<dimstmt><keyword text="DIM"/><loop text=","><vardecl/></loop></dimstmt>)QS"
                    R"QS(<vardecl node="var"><ident add="ident" err="err1" term="1"/><optional><array/></optional><optional><asclause/></optional><optional><initvalue/></optional></vardecl>)QS"
                    R"QS(<asclause><keyword text="AS"/><ident add="type" err="err1"/></asclause>)QS"
                    R"QS(<array node="array"><char text="["/><loop text=","><arraydim err="err2"/></loop><char text="]" err="err8"/></array>)QS"
                    R"QS(<arraydim node="dim"><expression/></arraydim>)QS"
                    R"QS(<initvalue node="init"><char text="="/><expression err="err2"/></initvalue>)QS"
                    R"QS(<expression node="expr"><simpleexpression/><optionalloop><relop/><simpleexpression/></optionalloop></expression>)QS"
                    R"QS(<simpleexpression><optional><char text="-" add="op" addtext="unminus"/></optional><term/><optionalloop><addop/><term/></optionalloop></simpleexpression>)QS"
                    R"QS(<term><factor/><optionalloop><mulop/><factor/></optionalloop></term>)QS"
                    R"QS(<factor><switch><designator/><number add="number"/><string add="string"/><sequence><char text="(" add="op"/><expression err="err2"/><char text=")" add="op" err="err7"/></sequence><sequence><keyword text="NOT" add="op" addtext="not"/><factor err="err2"/></sequence><sequence><char text="["/><setconstructor err="err2"/><char text="]" err="err8"/></sequence><newoperator/><sequence><char text="&#60;"/><tbstring/><char text="&#62;" err="err20"/></sequence></switch></factor>)QS"
                    R"QS(<setconstructor node="set"><loop text=","><setnode/></loop></setconstructor>)QS"
                    R"QS(<setnode><expression/><optional><char text="."/><char text="." add="range"/><expression/></optional></setnode>)QS"
                    R"QS(<newoperator node="new"><keyword text="NEW"/><designator err="err2"/></newoperator>)QS"
                    R"QS(<relop><switch><sequence><char text="&#62;"/><char text="=" add="op" addtext="&#62;=" skip="0"/></sequence><sequence><char text="&#60;"/><char text="&#62;" add="op" addtext="&#60;&#62;" skip="0"/></sequence><sequence><char text="&#60;"/><char text="=" add="op" addtext="&#60;=" skip="0"/></sequence><char text="&#62;" add="op" addtext="&#62;"/><char text="&#60;" add="op" addtext="&#60;"/><char text="=" add="op" addtext="="/><keyword text="IN" add="op" addtext="in"/><keyword text="IS" add="op" addtext="is"/></switch></relop>)QS"
                    R"QS(<addop><switch><char text="+" add="op"/><char text="-" add="op"/><char text="&#38;" add="op" addtext="strcat"/><keyword text="OR" add="op" addtext="or"/><keyword text="XOR" add="op" addtext="xor"/></switch></addop>)QS"
                    R"QS(<mulop><switch><char text="*" add="op"/><char text="/" add="op"/><char text="\" add="op" addtext="div"/><keyword text="MOD" add="op" addtext="mod"/><keyword text="AND" add="op" addtext="and"/></switch></mulop>)QS"
                    R"QS(<designator node="dsgn"><optional><keyword text="ADDRESSOF" add="addr"/></optional><ident add="node"/><optionalloop><switch><sequence><char text="."/><keyword add="node"/></sequence><sequence><char text="[" add="node"/><exprlist err="err2"/><char text="]" err="err8"/></sequence><sequence><char text="("/><optional><exprlist/></optional><char text=")" err="err7"/></sequence></switch></optionalloop></designator>)QS"
                    R"QS(<exprlist><loop text=","><expression/></loop></exprlist>)QS"
                    R"QS(<statement><switch><breakstmt/><casestmt/><continuestmt/><deletestmt/><dimstmt/><dostmt/><exitstmt/><forstmt/><funcstmt/><ifstmt/><importstmt/><procstmt/><returnstmt/><setstmt/><trystmt/><whilestmt/><withstmt/><assignstmt/><callstmt/></switch></statement>)QS"
                    R"QS(<breakstmt><keyword text="BREAK" node="break"/></breakstmt>)QS"
                    R"QS(<continuestmt><keyword text="CONTINUE" node="continue"/></continuestmt>)QS"
                    R"QS(<exitstmt><keyword text="EXIT" node="exit"/></exitstmt>)QS"
                    R"QS(<deletestmt node="delete"><keyword text="DELETE"/><designator err="err2"/></deletestmt>)QS"
                    R"QS(<setstmt><keyword text="SET"/><assignstmt err="err2"/></setstmt>)QS"
                    R"QS(<assignstmt node="assignstmt"><designator/><switch><sequence><char text="+" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="-" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="*" add="modificator"/><char text="=" skip="0"/></sequence><sequence><char text="/" add="modificator"/><char text="=" skip="0"/></sequence><char text="="/></switch><expression err="err2"/></assignstmt>)QS"
                    R"QS(<callstmt node="callstmt"><designator/><optionalswitch><sequence><char text="+"/><char text="+" add="modificator" skip="0"/></sequence><sequence><char text="-"/><char text="-" add="modificator" skip="0"/></sequence></optionalswitch></callstmt>)QS"
                    R"QS(<returnstmt node="return"><keyword text="RETURN"/><optional><expression/></optional></returnstmt>)QS"
                    R"QS(<ifstmt node="ifstmt"><keyword text="IF"/><expression err="err2"/><keyword text="THEN" err="err13"/><thenstmt/></ifstmt>)QS"
                    R"QS(<thenstmt><switch><sequence><eol/><optional><statements node="thenstmt"/></optional><optionalswitch><elseifstmt node="elsestmt"/><elsestmt node="elsestmt"/></optionalswitch><keyword text="END" err="err11"/><keyword text="IF" err="err28"/></sequence><statementlist node="thenstmt"/></switch></thenstmt>)QS"
                    R"QS(<elseifstmt node="ifstmt"><keyword text="ELSEIF"/><expression err="err2"/><keyword text="THEN" err="err13"/><switch><sequence><eol/><optional><statements node="thenstmt"/></optional><optionalswitch><elseifstmt node="elsestmt"/><elsestmt node="elsestmt"/></optionalswitch></sequence><statement node="thenstmt"/></switch></elseifstmt>)QS"
                    R"QS(<elsestmt><keyword text="ELSE"/><switch><sequence><eol/><optional><statements/></optional></sequence><statement/></switch></elsestmt>)QS"
                    R"QS(<casestmt node="casestmt"><keyword text="SELECT"/><keyword text="CASE" err="err15"/><expression err="err2"/><eol/><loop><caseselector/></loop><optional><keyword text="CASE"/><keyword text="ELSE" err="err27"/><char text=":" err="err4"/><statements/></optional><keyword text="END" err="err11"/><keyword text="SELECT" err="err16"/></casestmt>)QS"
                    R"QS(<caseselector node="caseselector"><keyword text="CASE"/><setconstructor/><char text=":" err="err4"/><statements/></caseselector>)QS"
                    R"QS(<dostmt node="repeatstmt"><keyword text="DO"/><optional><statements/></optional><keyword text="LOOP"/><switch><sequence><keyword text="UNTIL"/><expression err="err2"/></sequence><sequence><keyword text="WHILE" err="err14"/><expression err="err2"/><empty add="inverse"/></sequence></switch></dostmt>)QS"
                    R"QS(<whilestmt node="whilestmt"><keyword text="WHILE"/><expression err="err2"/><optional><statements/></optional><keyword text="WEND" err="err21"/></whilestmt>)QS"
                    R"QS(<forstmt node="vbforstmt"><keyword text="FOR"/><ident add="ident" err="err1"/><char text="=" err="err9"/><expression err="err2"/><keyword text="TO" err="err10"/><expression err="err2"/><optional><keyword text="STEP"/><expression err="err2"/></optional><eol/><optional><statements/></optional><keyword text="NEXT" err="err22"/></forstmt>)QS"
                    R"QS(<trystmt node="trystmt"><keyword text="TRY"/><statements/><switch err="err17"><sequence><keyword text="FINALLY"/><optional><statements node="finallystmt"/></optional></sequence><sequence><keyword text="CATCH"/><optional><statements node="exceptstmt"/></optional></sequence></switch><keyword text="END"/><keyword text="TRY" err="err24"/></trystmt>)QS"
                    R"QS(<withstmt node="with"><keyword text="WITH"/><designator err="err2"/><eol/><statements/><keyword text="END"/><keyword text="WITH" err="err23"/></withstmt>)QS"
                    R"QS(<procstmt node="procedure"><keyword text="SUB"/><ident add="name" err="err1"/><optional><formalparameters/></optional><eol/><optional><statements/></optional><keyword text="END" err="err11"/><empty node="exit"/><keyword text="SUB" err="err25"/></procstmt>)QS"
                    R"QS(<funcstmt node="function"><keyword text="FUNCTION"/><ident add="name" err="err1"/><optional><formalparameters/></optional><optional><asclause/></optional><eol/><optional><statements/></optional><keyword text="END" err="err11"/><empty node="exit"/><keyword text="FUNCTION" err="err26"/></funcstmt>)QS"
                    R"QS(<formalparameters node="parameters"><char text="("/><optionalloop text=","><formalparam/></optionalloop><char text=")" err="err7"/></formalparameters>)QS"
                    R"QS(<formalparam><optionalswitch><keyword text="BYREF" node="varparams"/><keyword text="BYVAL"/></optionalswitch><vardecl/></formalparam>)QS"
                    R"QS(</language>)QS";

}  // namespace

// Precedence follows from how the rules nest: comparisons bind loosest, then the addop group with
// OR and XOR, then the mulop group with AND and MOD, and NOT applies to a single factor. So "a = 1
// AND b = 2" groups as a = (1 AND b) = 2 unless parentheses are written. In a switch, a longer
// form stands ahead of a shorter one that begins alike: ">=" before ">", and assignstmt before
// callstmt, since both start with a designator. Keep that order when adding alternatives.
const std::string& qsBasicGrammar() {
  // Built once, on the first call, and thread-safe as a local static. The compiler has already
  // joined the raw pieces into one literal, so a tag may not be left open by accident at the end
  // of a piece. Raw text has no escapes: the "\" operator is one backslash, while "<" inside an
  // attribute must be written as an XML character reference. The source pointer is
  // constant-initialised, so a call during another unit's static initialisation finds it ready.
  // The copy stops at the first NUL, so the grammar may not contain one.
  static const std::string grammar = kBasicGrammar;
  // The reference stays valid until static objects are destroyed, so callers need no copy of their
  // own during normal running. Error ids tie the document together: an err attribute has to name
  // an entry in the errors list, as "err13" in both the IF and the ELSEIF rule leads to "'THEN'
  // expected". Renumbering an entry therefore means changing each rule that uses it, and the
  // endoftext element as well, which refers to err29.
  return grammar;
}

// Has to be called explicitly, as nothing here runs it at start-up. The name repeats the text
// attribute of the grammar's root element, and the two should be changed together. The rules map
// Basic statements to node names that are not always the Basic word: DO becomes "repeatstmt", and
// LOOP WHILE adds an "inverse" node that LOOP UNTIL does not. An ELSEIF becomes an "ifstmt" inside
// an "elsestmt" and takes no END of its own, so one END IF closes the whole chain.
void qsRegisterBasicScript() { qsRegisterLanguage("BasicScript", qsBasicGrammar()); }

// Only passes the owner on. Creating the component does not register the language; that takes a
// call to qsRegisterBasicScript.
TqsBasic::TqsBasic(TComponent* AOwner) : TComponent(AOwner) {}
