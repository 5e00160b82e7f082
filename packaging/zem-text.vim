" Vim syntax file for the text form of automata of skelvo and zem (.zt).
" The syntax: docs/zem-text.md. Install: copy this file to
" ~/.vim/syntax/zem-text.vim and add to your vimrc
"   autocmd BufRead,BufNewFile *.zt set filetype=zem-text

if exists("b:current_syntax")
  finish
endif

syn keyword zemTextDeclaration automaton final state initial input sensor output local variable
syn keyword zemTextDeclaration type function constant action run module model encapsulation
syn keyword zemTextClause runs renaming entry do priority kind
syn keyword zemTextModel basic par_automata marvo synccharts
syn match zemTextKind "\<\(strong\s\+abort\|weak\s\+abort\|suspension\|normal\s\+termination\)\>"
syn match zemTextArrow "->"
syn match zemTextIndex "#-\=\d\+"
syn match zemTextNumber "\(\w\)\@<!-\=\d\+\(\.\d*\)\=\([eE][+-]\=\d\+\)\=\(\w\)\@!"
syn match zemTextAnnotation "@\(at\|label\|via\|diameter\|default\)\>"
syn match zemTextStateName "\(\<state\s\+\)\@<=\h\w*"
" A region of a parallel automaton (the word is a keyword only where it starts one).
syn match zemTextRegion "^\s*\(final\s\+\)\=\zsregion\ze\s\+[^- \t]"
syn match zemTextStateName "\(^\s*\(final\s\+\)\=region\s\+\)\@<=\h\w*"

" A condition: the rest of the line after 'when', up to a clause or an annotation.
syn region zemTextCondition matchgroup=zemTextClause start="\<when\>" end="\(\s\(do\|priority\|strong\|weak\|suspension\|normal\|kind\)\>\)\@=\|@\@=\|//\@=\|$" oneline contains=zemTextString,zemTextLogic,zemTextBoolean
syn keyword zemTextLogic and or not contained
syn keyword zemTextBoolean true false contained

syn match zemTextEscape "\\\([\"\\ntr]\|x\x\x\)" contained
syn match zemTextBadEscape "\\[^\"\\ntrx]" contained
syn region zemTextString start=+"+ skip=+\\\\\|\\"+ end=+"\|$+ oneline contains=zemTextEscape,zemTextBadEscape

syn match zemTextComment "//.*$" contains=@Spell
syn region zemTextComment start="/\*" end="\*/" contains=@Spell

hi def link zemTextDeclaration Statement
hi def link zemTextRegion Statement
hi def link zemTextClause Keyword
hi def link zemTextModel Constant
hi def link zemTextKind Type
hi def link zemTextArrow Operator
hi def link zemTextIndex Identifier
hi def link zemTextNumber Number
hi def link zemTextAnnotation PreProc
hi def link zemTextStateName Function
hi def link zemTextLogic Operator
hi def link zemTextBoolean Boolean
hi def link zemTextEscape SpecialChar
hi def link zemTextBadEscape Error
hi def link zemTextString String
hi def link zemTextComment Comment

let b:current_syntax = "zem-text"
