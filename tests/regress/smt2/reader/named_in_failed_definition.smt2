; A definition refused for its sort leaves no :named name behind.
(set-option :print-success true)
(declare-fun x () Int)
(define-fun k () Int (! (> x 0) :named n1))
(assert n1)
(define-fun k () Bool (! (> x 0) :named n1))
(assert (not n1))
(assert (> x 0))
(check-sat)
