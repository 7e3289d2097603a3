// The Java side of the in-process bridge tests: static methods the C++ test
// calls through JNI in a JVM it created itself, on a service context whose
// schema holds the package P::Q (see jniembedded_test.cpp):
//
//   P::Q::Screen   name (text)
//   P::Q::Panel
//   P::Q::A        Screen "Screen" 0..1  -  Panel "Panels" 0..*

import java.util.ArrayList;
import java.util.List;

public class Embedded
{
   /** A Java node-view model that records its events. */
   static final class RecordingModel extends ipallwick.INodeViewTable
   {
      final List<String> events = new ArrayList<>();

      static String nodeOf(itessary.INodeView view)
      {
         itessary.INode node = view.node();
         if (node instanceof P.Q.Screen)
            return ((P.Q.Screen) node).getName();
         return node == null ? "null" : node.getClass().getName();
      }

      @Override
      public void rowsInsertedEvent(itessary.INodeView parent, int first, int last)
      {
         events.add("rowsInserted " + nodeOf(parent) + " " + first + " " + last);
      }

      @Override
      public void rowsAboutToBeRemovedEvent(itessary.INodeView parent, int first, int last)
      {
         events.add("rowsAboutToBeRemoved " + nodeOf(parent) + " " + first + " " + last);
      }

      @Override
      public void dataChangedEvent(itessary.INodeView view)
      {
         events.add("dataChanged " + nodeOf(view));
      }

      @Override
      public void rootNodeDeletedEvent(itessary.INodeView view)
      {
         events.add("rootNodeDeleted");
      }
   }

   static void load()
   {
      System.loadLibrary("tessary");
   }

   /**
    * The Java classes of an association of P::Q as both ends see it: the
    * link collection, the link from end 0 and its end, the link from end 1
    * and its end, and the objects the navigators reach, separated by spaces.
    */
   static String associationClasses(itessary.IServiceCtx ctx) throws Exception
   {
      P.Q.Screen screen = P.Q.Screen.Create(ctx);
      P.Q.Panel panel = P.Q.Panel.Create(ctx);
      itessary.IAssocObjectV links = screen.getPanelsAssocV();
      itessary.IAssocObject forward = links.Attach(panel);
      itessary.IAssocObject back = panel.getScreenAssoc();
      return links.getClass().getName() + " " + forward.getClass().getName() + " " + forward.toClassPos() + " " +
             back.getClass().getName() + " " + back.toClassPos() + " " +
             screen.getPanelsV().at(0).getClass().getName() + " " + panel.getScreen().getClass().getName();
   }

   /**
    * A collection of screens watched by a recording model through a node
    * view: { collection, model, view, scope } (kept by the caller so that
    * none is collected while it watches).
    */
   static Object[] watchScreens(itessary.IServiceCtx ctx) throws Exception
   {
      P.Q.ScreenV screens = P.Q.ScreenV.Create(ctx);
      itessary.IScope scope = itessary.IScope.Create(ctx, "P::Q::Screen");
      itessary.INodeView view = itessary.INodeView.Create(screens, scope);
      RecordingModel model = new RecordingModel();
      model.setNodeView(view);
      return new Object[] {screens, model, view, scope};
   }

   /** A new screen with a datum set: { screen, weak reference to the datum }. */
   static Object[] screenWithUserData(itessary.IServiceCtx ctx) throws Exception
   {
      P.Q.Screen screen = P.Q.Screen.Create(ctx);
      Object datum = new StringBuilder("datum");
      screen.setUserData(datum);
      return new Object[] {screen, new java.lang.ref.WeakReference<Object>(datum)};
   }

   /** "collected" once the datum of `reference` is collected (a few collections at most), else "kept". */
   static String collected(java.lang.ref.WeakReference<?> reference)
   {
      for (int i = 0; i < 20 && reference.get() != null; ++i)
         System.gc();
      return reference.get() == null ? "collected" : "kept";
   }

   /** A screen with one panel attached: { screen, panel }. */
   static Object[] screenWithPanel(itessary.IServiceCtx ctx) throws Exception
   {
      P.Q.Screen screen = P.Q.Screen.Create(ctx);
      P.Q.Panel panel = P.Q.Panel.Create(ctx);
      screen.getPanelsAssocV().Attach(panel);
      return new Object[] {screen, panel};
   }

   /**
    * `calls` navigator calls between the screen and the panel of
    * screenWithPanel, every result dropped unclosed; the number of calls
    * that reached the expected node.
    */
   static int navigate(Object[] pair, int calls) throws Exception
   {
      P.Q.Screen screen = (P.Q.Screen) pair[0];
      P.Q.Panel panel = (P.Q.Panel) pair[1];
      int reached = 0;
      for (int i = 0; i < calls; ++i) {
         switch (i % 4) {
         case 0:
            reached += panel.getScreen().id() == screen.id() ? 1 : 0;
            break;
         case 1:
            reached += screen.getPanelsV().at(0).id() == panel.id() ? 1 : 0;
            break;
         case 2:
            reached += panel.getScreenAssoc().getScreen().id() == screen.id() ? 1 : 0;
            break;
         default:
            panel.mainReferencer();
            reached += screen.getPanelsAssocV().at(0).getPanel().id() == panel.id() ? 1 : 0;
            break;
         }
      }
      return reached;
   }

   /** One garbage collection, then a pause for the cleaner's thread. */
   static void collect() throws Exception
   {
      System.gc();
      Thread.sleep(10);
   }

   /** The events `model` recorded, one a line. */
   static String events(RecordingModel model)
   {
      return String.join("\n", model.events);
   }
}
