; With global declarations a name survives the pop of its level.
(set-option :global-declarations true)
(push 1)
(declare-fun b () Bool)
(pop 1)
(assert b)
(check-sat)
