; Under periodic collection, reset-assertions keeps what was declared before the first push.
(declare-fun x () Int)
(declare-sort U 0)
(push 1)
(reset-assertions)
(assert (> x 2))
(declare-fun u () U)
(check-sat)
