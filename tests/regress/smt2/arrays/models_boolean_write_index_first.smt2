; A read at a Boolean constant of a Bool array written at another Boolean constant: the
; assertion is solved for x7, so the model values the read alone. The write's index has its
; value before the read's element is looked up, or the read takes a free value that the write's
; value contradicts.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun x3 () Bool)
(declare-fun x6 () Bool)
(declare-fun x7 () Bool)
(declare-fun a10 () (Array Bool Bool))
(assert (distinct x7 (select (store a10 x3 x6) x6)))
(check-sat)
(get-value ((= x7 (select (store a10 x3 x6) x6))))
